#pragma once

#include "ConnectionSettings.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <memory>
#include <vector>

namespace morvik::bench {

// What the application's clsDatabase needs to reach the test server (or the server of
// `settings`) in this process: the settings file in a temporary folder for as long as this
// lives.
class ApplicationSettings {
public:
    ApplicationSettings();
    explicit ApplicationSettings(const ConnectionSettings& settings);
    ~ApplicationSettings();
    ApplicationSettings(const ApplicationSettings&) = delete;
    ApplicationSettings& operator=(const ApplicationSettings&) = delete;

private:
    struct Files;
    std::unique_ptr<Files> m_files;
};

// A plain Qt SQL connection to the test server (or by `connectionString`), with no layer of
// the application between: the baseline the application's operations are measured against.
class RawConnection {
public:
    RawConnection();
    explicit RawConnection(const QString& connectionString);
    ~RawConnection();
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    // Every value of `query`'s result, row after row, read forward once.
    std::vector<QVariant> fetchAll(const QString& query);

private:
    QString m_name;
};

} // namespace morvik::bench
