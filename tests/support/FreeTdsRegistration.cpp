/*
 * Runs the registration script against a temporary folder and lets this process use the result.
 * Both run() and useForThisProcess() work by setting the same two environment variables, run() for
 * the child process and the other for the caller itself. writeSecurity() edits the setting the
 * script left there, so run() has to come first.
 */
#include "FreeTdsRegistration.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace morvik::test {
namespace {

const QString script = QStringLiteral(MORVIK_REGISTER_FREETDS_SCRIPT);

} // namespace

FreeTdsRegistration::FreeTdsRegistration()
{
    if (!m_dir.isValid())
        throw std::runtime_error("cannot create a folder for the driver registration: " +
                                 m_dir.errorString().toStdString());
}

int FreeTdsRegistration::run(const QStringList& arguments, QString* output) const
{
    QProcess process;
    // A copy of the environment: changing it leaves this process's own variables alone.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ODBCSYSINI"_s, odbcSystemFolder());
    environment.insert(u"XDG_CONFIG_DIRS"_s, configurationFolder());
    process.setProcessEnvironment(environment);
    // Without `output` both streams pass through to the test's; with it the standard output is
    // kept for reading below.
    process.setProcessChannelMode(output ? QProcess::ForwardedErrorChannel
                                         : QProcess::ForwardedChannels);
    process.start(script, arguments);
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error(script.toStdString() + " did not end in time");
    }
    // After a crash the exit code means nothing, so it is not returned as one.
    if (process.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error(script.toStdString() + " did not run to its end");
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitCode();
}

void FreeTdsRegistration::writeSecurity(const QList<QPair<QString, QString>>& values) const
{
    QFile file(settingsFile());
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + settingsFile().toStdString());
    QByteArray content = file.readAll();
    file.close();
    // The leading newline makes the match start at the beginning of a line. In
    // "a=1\n[Security]\nb=2\n" it is found at 3, and cutting to 4 bytes keeps "a=1\n", newline
    // included.
    const qsizetype section = content.indexOf("\n[Security]");
    if (section >= 0) {
        // The section the script writes is the file's last.
        content.truncate(section + 1);
    }
    content += "[Security]\n";
    for (const auto& [key, value] : values)
        content += key.toUtf8() + '=' + value.toUtf8() + '\n';
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(content) != content.size())
        throw std::runtime_error("cannot write " + settingsFile().toStdString());
}

void FreeTdsRegistration::useForThisProcess() const
{
    qputenv("ODBCSYSINI", QFile::encodeName(odbcSystemFolder()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configurationFolder()));
}

} // namespace morvik::test
