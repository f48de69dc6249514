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
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"ODBCSYSINI"_s, odbcSystemFolder());
    environment.insert(u"XDG_CONFIG_DIRS"_s, configurationFolder());
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(output ? QProcess::ForwardedErrorChannel
                                         : QProcess::ForwardedChannels);
    process.start(script, arguments);
    if (!process.waitForFinished(60'000)) {
        process.kill();
        process.waitForFinished();
        throw std::runtime_error(script.toStdString() + " did not end in time");
    }
    if (process.exitStatus() != QProcess::NormalExit)
        throw std::runtime_error(script.toStdString() + " did not run to its end");
    if (output)
        *output = QString::fromLocal8Bit(process.readAllStandardOutput());
    return process.exitCode();
}

void FreeTdsRegistration::useForThisProcess() const
{
    qputenv("ODBCSYSINI", QFile::encodeName(odbcSystemFolder()));
    qputenv("XDG_CONFIG_DIRS", QFile::encodeName(configurationFolder()));
}

} // namespace morvik::test
