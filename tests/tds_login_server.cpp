// Runs a command while the TDS test server listens on SQL Server's default port, 1433, of both
// loopback addresses, with the user "test" (password "demo") in its tbl_user: a stand-in for
// a SQL Server reached by a plain host name, for a run of an installed Morvik
// (scripts/smoke-package runs it in a network namespace of its own).
//
//   tds_login_server <logins file> <command> [arguments...]
//
// Writes one line "<server name>\t<database>\t<user>" per login the server read into the
// file once the command has ended, and exits with the command's status; 1 (saying why) when
// it cannot listen or start the command, 2 on wrong arguments.
#include "TdsTestServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;
using morvik::test::TdsTestServer;

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 2) {
        std::fputs("usage: tds_login_server <logins file> <command> [arguments...]\n", stderr);
        return 2;
    }
    const QString loginsFile = arguments.takeFirst();
    const QString command = arguments.takeFirst();

    std::unique_ptr<TdsTestServer> v4, v6;
    try {
        constexpr quint16 defaultPort = 1433;
        // A host name may resolve to either address.
        v4 = std::make_unique<TdsTestServer>(TdsTestServer::Answer::Accept, u"127.0.0.1"_s,
                                             defaultPort);
        v6 = std::make_unique<TdsTestServer>(TdsTestServer::Answer::Accept, u"::1"_s, defaultPort);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tds_login_server: %s\n", error.what());
        return 1;
    }
    for (TdsTestServer* server : {v4.get(), v6.get()})
        server->addUser({1, u"test"_s, u"demo"_s});

    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.setInputChannelMode(QProcess::ForwardedInputChannel);
    process.start(command, arguments);
    if (!process.waitForStarted(-1)) {
        std::fprintf(stderr, "tds_login_server: cannot start %s: %s\n", qPrintable(command),
                     qPrintable(process.errorString()));
        return 1;
    }
    process.waitForFinished(-1);

    QFile file(loginsFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "tds_login_server: cannot write %s\n", qPrintable(loginsFile));
        return 1;
    }
    for (const auto& login : v4->logins() + v6->logins())
        file.write(
            (login.serverName + u'\t' + login.database + u'\t' + login.userName + u'\n').toUtf8());
    file.close();
    if (process.exitStatus() != QProcess::NormalExit)
        return 1;
    return process.exitCode();
}
