#pragma once

#include <QString>

#include <chrono>

namespace morvik {

// The TCP port of the named SQL Server instance `instance` on `host`, as the SQL Server
// Browser (UDP port 1434 on that host) names it for a CLNT_UCAST_INST question. Empty when
// the host cannot be resolved, no answer comes within `patience`, or the answer names no TCP
// port. Never throws.
QString instancePort(const QString& host, const QString& instance,
                     std::chrono::milliseconds patience);

} // namespace morvik
