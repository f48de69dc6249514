#pragma once

#include <chrono>

namespace morvik {

// How long database calls may take, from the application settings file
// (userFileLocations().applicationSettingsFile()), in whole seconds:
// Database/LoginTimeout for opening a connection, Database/QueryTimeout for a statement.
struct DatabaseTimeouts {
    static constexpr std::chrono::seconds defaultLogin{15};
    static constexpr std::chrono::seconds defaultQuery{30};
    // What the driver is given beyond its own timeout before the call is abandoned.
    static constexpr std::chrono::seconds grace{5};
    // Longer settings are taken for mistakes, like zero, negative and non-integer ones.
    static constexpr std::chrono::seconds longest{999'999};

    std::chrono::seconds login = defaultLogin;
    std::chrono::seconds query = defaultQuery;

    // When a call that was given `timeout` is abandoned: the timeout plus the grace.
    static std::chrono::seconds bound(std::chrono::seconds timeout) { return timeout + grace; }
};

// The settings, read through readApplicationSettings() with its trust checks; each one that is
// absent, unreadable or not a whole number of seconds from 1 to DatabaseTimeouts::longest gives
// its default, and so does a file that is not to be used. Never fails.
DatabaseTimeouts readDatabaseTimeouts();

} // namespace morvik
