/*
 * Runs a private PostgreSQL server by calling one script with start, pause, resume or stop and the
 * folder. These calls share runScript(), which blocks until the script ends and turns a failure
 * into an exception.
 */
#include "PrivateServer.h"

#include <QDebug>
#include <QDir>
#include <QProcess>

#include <stdexcept>
#include <string>

using namespace Qt::StringLiterals;

namespace morvik::test {
namespace {

const QString script = QStringLiteral(MORVIK_TESTDB_SCRIPT);
constexpr int scriptTimeoutMs = 120'000;

} // namespace

PrivateServer::PrivateServer(const QString& folder, Database database)
    : m_folder(folder)
{
    QStringList arguments{u"start"_s, m_folder};
    if (database == Database::None)
        arguments.append(u"--without-database"_s);
    runScript(arguments);
    // runScript() throws unless the start succeeded, so server.env is read only after that.
    m_server = readTestServer(QDir(m_folder).filePath(u"server.env"_s));
}

PrivateServer::~PrivateServer()
{
    // An exception that left the destructor would end the process, so a failed stop is only
    // logged.
    try {
        runScript({u"stop"_s, m_folder});
    } catch (const std::exception& error) {
        qWarning() << error.what();
    }
}

ConnectionSettings PrivateServer::workingSettings() const
{
    return {m_server.host, m_server.user, m_server.password};
}

void PrivateServer::pause() const
{
    runScript({u"pause"_s, m_folder});
}

void PrivateServer::resume() const
{
    runScript({u"resume"_s, m_folder});
}

void PrivateServer::runScript(const QStringList& arguments) const
{
    QProcess process;
    // Forwards standard output only; standard error stays readable for the exception's text.
    process.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    process.start(script, arguments);
    const bool finished = process.waitForFinished(scriptTimeoutMs);
    if (!finished)
        process.kill();
    // The exit code means something only after a normal exit, so a crash is checked first.
    if (!finished || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        const QString problem = u"%1 %2 failed: %3"_s.arg(
            script, arguments.join(u' '),
            finished ? QString::fromLocal8Bit(process.readAllStandardError())
                     : u"no end in time"_s);
        throw std::runtime_error(problem.toStdString());
    }
}

} // namespace morvik::test
