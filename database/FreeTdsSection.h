#pragma once

#include "ConnectionString.h"
#include "DriverSecurity.h"
#include "PrivateFolder.h"

#include <QByteArray>
#include <QString>

#include <chrono>

namespace morvik {

// FreeTDS reads certificate checks only from a section of its configuration file, found by
// the connection string's "Servername=<section>". Morvik keeps that file of its own: the one
// the FREETDSCONF environment variable names, in the user's configuration folder, mode 0600
// in a folder of mode 0700, rewritten for each encrypted login.

// The file Morvik's FreeTDS configuration goes to: freetds.conf beside the per-user
// Morvik.ini (UserFileLocations). Never fails.
QString freeTdsConfigurationFile();

// Points FREETDSCONF at freeTdsConfigurationFile() as it is now, and makes that the file
// every later encrypted login writes. The environment is the process's, read by the driver on
// every thread: call it once, at start-up, before any other thread runs. Never fails.
void useFreeTdsConfigurationFile();

// The section for a login to `server` under `security`, named after its host: the host, its
// port or instance, "encryption = require", and, unless the server's certificate is trusted
// whatever it is, the certificate file and the check that the certificate names the host.
// Throws DatabaseError when the host, port or instance holds a character no server name has
// (the file would read it otherwise), or when the host is empty.
QByteArray freeTdsSection(const ServerName& server, const DriverSecurity& security);

// The configuration file written for one login and held for it: while this lives no other
// login of this user (in this process or another) rewrites it, so the driver reads this
// login's section. Release it once the driver has returned.
class FreeTdsConfiguration {
public:
    // Waits up to `patience` for the file's lock, then replaces the file with `section`.
    // Throws DatabaseError, with the system's reason, when useFreeTdsConfigurationFile was not
    // called or FREETDSCONF names another file since, its folder cannot be made private, the lock
    // does not come in time, or the file cannot be written.
    FreeTdsConfiguration(const QByteArray& section, std::chrono::milliseconds patience);
    ~FreeTdsConfiguration() = default;
    FreeTdsConfiguration(const FreeTdsConfiguration&) = delete;
    FreeTdsConfiguration& operator=(const FreeTdsConfiguration&) = delete;

private:
    Descriptor m_lock;
};

} // namespace morvik
