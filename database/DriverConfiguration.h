#pragma once

#include "DriverSecurity.h"

#include <QList>
#include <QPair>
#include <QString>

#include <optional>

namespace morvik {

// How a value holding ';', '{' or '}' is brace-quoted in a connection string.
enum class ValueQuoting {
    // "{...}" with every '}' doubled: the ODBC rule, which psqlODBC follows.
    DoubledBrace,
    // "{...}" with the value as it stands: FreeTDS 1.3 ends a braced value at the first '}'
    // that a ';' or the end of the string follows and does not undouble "}}". A value
    // holding "};" cannot be carried.
    SingleBrace,
};

using ConnectionEntries = QList<QPair<QString, QString>>;

// What the system's administrator configured for the driver registered as "SQL Server":
// the quoting rule and the entries added after the ones Morvik composes. A driver that needs
// nothing more has no configuration, and the connection string stays as composed.
struct DriverConfiguration {
    ValueQuoting quoting = ValueQuoting::DoubledBrace;
    // Added to every connection string, by name.
    ConnectionEntries entries;
    // Added as well when the server name names neither a port ("host,port") nor an instance
    // ("host\instance"), e.g. the driver's default port.
    ConnectionEntries plainServerEntries;
    // For FreeTDS only: how its logins are encrypted and the server verified.
    std::optional<DriverSecurity> security;

    friend bool operator==(const DriverConfiguration&, const DriverConfiguration&) = default;
};

// The system-wide configuration: Morvik/Morvik.ini in the system's configuration folder (the
// first of XDG_CONFIG_DIRS, /etc/xdg by default), read through readSystemSettings() with its
// trust checks; scripts/register-freetds writes it. The file:
//
//   [ConnectionString]
//   Quoting=SingleBrace          ; or DoubledBrace, the default
//   [Entries]
//   TDS_Version=7.4
//   [PlainServerEntries]
//   Port=1433
//   [Security]                   ; see DriverSecurity
//   Encrypt=yes
//
// A missing, unreadable or untrusted file gives the defaults: no entries, the ODBC rule. An entry
// whose name is not made of letters, digits and '_', or that would replace an entry Morvik composes
// itself (Driver, Server, Database, Uid, Pwd, DSN, FileDSN, SaveFile), is left out, so no
// configured entry can change what the operator typed. `security` is read when the driver
// registered as "SQL Server" is FreeTDS (isFreeTdsRegistered), with or without a [Security]
// section, and is left out for every other driver. Never fails.
DriverConfiguration systemDriverConfiguration();

} // namespace morvik
