#pragma once

#include "ConnectionSettings.h"

#include <QString>

namespace morvik {

// "Driver={SQL Server};Server=<server>;Database=Stock_Management;Uid=<user>;Pwd=<password>;"
// with the values exactly as typed. A value holding ';', '{' or '}' is brace-quoted by the
// ODBC rules, so no typed text can add an entry to the string or change another one.
QString composeConnectionString(const ConnectionSettings& settings);

// A value as it may stand in a connection string: unchanged, or "{...}" with '}' doubled.
QString quoteConnectionValue(const QString& value);

// A driver's message `text` as it is, except where it holds the password entry of a connection
// string composed with `password`: the keyword "Pwd" in any case, "=" and the value exactly as
// quoteConnectionValue writes it, ending at a ";" or at the end of the text. The value of each
// such entry shows as "********"; the keyword and the ";" stay. Nothing else is touched: a
// password that is also a word of the message, the user name or the server name leaves that
// word as it stands, since masking it there would tell what the password is. Never fails.
QString withoutPasswordEntry(QString text, const QString& password);

} // namespace morvik
