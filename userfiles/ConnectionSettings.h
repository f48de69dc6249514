#pragma once

#include <QString>

namespace morvik {

// The three values the setup screen stores for the database class, as typed.
struct ConnectionSettings {
    QString server;
    QString user;
    QString password;

    friend bool operator==(const ConnectionSettings&, const ConnectionSettings&) = default;
};

} // namespace morvik
