#pragma once

#include "ConnectionSettings.h"
#include "ConnectionString.h"
#include "DriverConfiguration.h"
#include "DriverSecurity.h"

#include <QByteArray>

#include <chrono>
#include <optional>

namespace morvik {

class Connection;

// What an encrypted login through FreeTDS needs besides its connection string: the section
// of the driver's configuration file, and what a diagnosis of a refusal connects to.
struct LoginSecurity {
    ServerName server; // the port is the driver's default one when none is typed
    DriverSecurity security;
    QByteArray section;
};

// The security of a login with `settings` under `driver`; nothing when the driver's
// configuration asks for no encryption of its own (another driver than FreeTDS, or
// Encrypt=no). Throws DatabaseError when the server name cannot be carried into the section
// (freeTdsSection) or the file of trusted certificates cannot be read.
std::optional<LoginSecurity> loginSecurity(const ConnectionSettings& settings,
                                           const DriverConfiguration& driver);

// Opens `connection` (Connection::Open). With `security`, the driver's configuration file
// holds its section for as long as the driver works on the login (waiting up to `patience`
// for another login's), and when the driver refuses the connection (SQLSTATE 08001) the
// DatabaseError thrown says first why, as diagnoseTls finds it within `patience` (at most 5
// seconds), then gives the driver's own text. Throws DatabaseError as Connection::Open
// does, and as FreeTdsConfiguration does when the file cannot be set up.
void openConnection(Connection& connection, const std::optional<LoginSecurity>& security,
                    std::chrono::milliseconds patience);

} // namespace morvik
