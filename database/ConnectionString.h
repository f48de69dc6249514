#pragma once

#include "ConnectionSettings.h"
#include "DriverConfiguration.h"

#include <QString>

namespace morvik {

// The ODBC driver every connection string names.
inline constexpr char16_t driverName[] = u"SQL Server";

// "Driver={SQL Server};Server=<server>;Database=Stock_Management;Uid=<user>;Pwd=<password>;"
// with the values exactly as typed, followed by the entries the driver's configuration adds
// ("Name=value;" each). When the driver's security encrypts the login, "Server=<server>" is
// "Servername=<host>" instead, naming the section of the driver's configuration file that
// carries the host, its port or instance and the encryption (see FreeTdsSection.h); entries
// named Encryption or Servername, which would undo that section, are then left out. A value
// holding ';', '{' or '}' is brace-quoted by the configured rule, so no typed text can add an
// entry to the string or change another one. Throws DatabaseError with the security's refusal
// when a [Security] setting has an unknown value; and, naming the setting but not its value,
// when a value cannot be carried under the configured rule; and when the string would be
// longer than the driver is handed whole (longestSettingsText()).
QString composeConnectionString(const ConnectionSettings& settings,
                                const DriverConfiguration& driver);
// The same with the system-wide configuration (systemDriverConfiguration()).
QString composeConnectionString(const ConnectionSettings& settings);

// A value as it may stand in a connection string: unchanged, or brace-quoted by `quoting`.
// Throws DatabaseError, naming `what`, when `quoting` cannot carry it.
QString quoteConnectionValue(const QString& value,
                             ValueQuoting quoting = ValueQuoting::DoubledBrace,
                             const QString& what = QStringLiteral("value"));

// The most characters that the server name, user name and password may have together, so
// that the composed string stays within what the driver is handed whole.
qsizetype longestSettingsText();

// A server name's parts: "host", "host,port" or "host\instance".
struct ServerName {
    QString host;
    QString port;     // empty when none is named
    QString instance; // empty when none is named
};
ServerName splitServerName(const QString& server);

// True when `server` names its own port ("host,port") or instance ("host\instance").
bool namesPortOrInstance(const QString& server);

// A driver's message `text` as it is, except where it holds the password entry of a connection
// string composed with `password`: the keyword "Pwd" in any case, "=" and the value exactly as
// quoteConnectionValue writes it under either quoting rule, ending at a ";" or at the end of
// the text. The value of each
// such entry shows as "********"; the keyword and the ";" stay. Nothing else is touched: a
// password that is also a word of the message, the user name or the server name leaves that
// word as it stands, since masking it there would tell what the password is. Never fails.
QString withoutPasswordEntry(QString text, const QString& password);

} // namespace morvik
