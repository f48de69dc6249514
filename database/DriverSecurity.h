#pragma once

#include <QString>
#include <QVariantMap>

namespace morvik {

// The system's store of trusted certificate authorities (Debian's ca-certificates).
inline constexpr char16_t systemTrustStore[] = u"/etc/ssl/certs/ca-certificates.crt";

// What the [Security] section of the system-wide Morvik.ini asks of a login through FreeTDS:
//
//   [Security]
//   Encrypt=yes                  ; or no: the login and the session cross the network readable
//   CAFile=/path/to/ca.pem       ; the trusted certificates (default: the system's store)
//   TrustServerCertificate=no    ; or yes: encrypted, but any certificate is accepted
//
// Each key is optional; a missing one has its default (the first choice above).
struct DriverSecurity {
    bool encrypt = true;
    bool trustServerCertificate = false;
    QString caFile = QString::fromUtf16(systemTrustStore);
    // Empty, or why the section cannot be used: the setting with a value that is none of its
    // choices. A login is then refused with this text rather than made with a weaker choice.
    QString refusal;

    // True when the login is to be encrypted with the server's certificate verified.
    bool verifies() const { return encrypt && !trustServerCertificate; }

    friend bool operator==(const DriverSecurity&, const DriverSecurity&) = default;
};

// Reads the [Security] section of `settings` (keys "Security/Encrypt" and so on, as
// readSystemSettings gives them). Never fails: a value that is not one of a key's
// choices leaves `refusal` naming the key.
DriverSecurity readDriverSecurity(const QVariantMap& settings);

// True when the ODBC driver registered as "SQL Server" is FreeTDS (its library is
// libtdsodbc.so, in whatever folder), as the driver manager lists it. False when no such
// driver is registered or the driver manager cannot be asked. Never throws.
bool isFreeTdsRegistered();

// One sentence on how an operator trusts a server's certificate on purpose.
QString trustAdvice();

} // namespace morvik
