#pragma once

#include "ConnectionSettings.h"

#include <QString>

namespace morvik {

// "Driver={SQL Server};Server=<server>;Database=Stock_Management;Uid=<user>;Pwd=<password>;"
// with the values exactly as typed. A value holding ';', '{' or '}' is brace-quoted by the
// ODBC rules, so no typed text can add an entry to the string or change another one.
QString composeConnectionString(const ConnectionSettings& settings);

// The most characters that the server name, user name and password may have together, so
// that the composed string stays within what the driver is handed whole.
qsizetype longestSettingsText();

// A value as it may stand in a connection string: unchanged, or "{...}" with '}' doubled.
QString quoteConnectionValue(const QString& value);

// `text` with every occurrence of `secret` masked, for messages that show a driver's words.
QString withoutSecret(QString text, const QString& secret);

} // namespace morvik
