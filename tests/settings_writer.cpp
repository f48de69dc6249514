// Writes the connection settings file over and over, as a second application would, so that a
// test can run several of these against one file at once.
//
//   settings_writer <settings file> <key file> <tag> <count>
//
// Each write holds "server-<tag>", "user-<tag>" and the protected "password-<tag>".

#include "Errors.h"
#include "SettingsFile.h"
#include "UserFileLocations.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

class GivenLocations final : public morvik::UserFileLocations {
public:
    GivenLocations(QString settingsFile, QString keyFile)
        : m_settingsFile(std::move(settingsFile))
        , m_keyFile(std::move(keyFile))
    {
    }
    QString settingsFile() const override { return m_settingsFile; }
    QString keyFile() const override { return m_keyFile; }
    QString applicationSettingsFile() const override { return {}; }

private:
    QString m_settingsFile;
    QString m_keyFile;
};

} // namespace

int main(int argc, char* argv[])
{
    const QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 5) {
        std::fputs("usage: settings_writer <settings file> <key file> <tag> <count>\n", stderr);
        return 2;
    }
    const GivenLocations locations(arguments.at(1), arguments.at(2));
    morvik::installUserFileLocations(&locations);
    const QString& tag = arguments.at(3);
    const int count = arguments.at(4).toInt();
    try {
        for (int i = 0; i < count; ++i)
            morvik::writeSettingsFile({u"server-"_s + tag, u"user-"_s + tag, u"password-"_s + tag});
    } catch (const morvik::DatabaseError& error) {
        std::fprintf(stderr, "settings_writer: %s\n", qPrintable(error.message()));
        return 1;
    }
    morvik::installUserFileLocations(nullptr);
    return 0;
}
