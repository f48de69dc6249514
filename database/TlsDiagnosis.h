#pragma once

#include "ConnectionString.h"
#include "DriverSecurity.h"

#include <QString>

#include <chrono>

namespace morvik {

// Why an encrypted login could not be made, as a diagnostic connection of Morvik's own finds
// it. It is made only after the driver refused, sends PRELOGIN asking for encryption, runs the
// TLS handshake inside PRELOGIN packets as SQL Server carries it, checks the certificate the
// server presents as the driver would, and ends there: no login is ever sent on it.
enum class TlsFailure {
    Unknown,       // the connection failed otherwise, or nothing was wrong with it
    CannotEncrypt, // the server answered that it cannot encrypt
    NotTrusted,    // the certificate's chain ends at no trusted authority
    Expired,       // the certificate has expired
    OtherHostName, // the certificate does not name the host
};

// Connects to `server` (its host and port, or the port the SQL Server Browser names for its
// instance; none gives Unknown, as does anything that takes longer than `patience`) and tells
// what is wrong with its encryption under `security`. Never throws.
TlsFailure diagnoseTls(const ServerName& server, const DriverSecurity& security,
                       std::chrono::milliseconds patience);

// The sentence that tells the operator `failure`; for Unknown "The connection could not be
// encrypted and verified."
QString tlsFailureText(TlsFailure failure);

} // namespace morvik
