// Runs a command while the TDS test server listens on SQL Server's default port, 1433, of both
// loopback addresses, with the user "test" (password "demo") in its tbl_user: a stand-in for
// a SQL Server reached by a plain host name, for a run of an installed Morvik
// (scripts/smoke-package runs it in a network namespace of its own). The server requires
// encryption and presents a certificate for localhost, 127.0.0.1 and ::1, issued by an
// authority made for this run alone, whose certificate (PEM) it writes to the authority file
// before the command starts: the file a client must trust. The authority's key ends with the
// run.
//
//   tds_login_server <authority file> <report file> <command> [arguments...]
//
// Once the command has ended it writes into the report file, judged from every byte the
// server received as it crossed the wire:
//   login<TAB><server name><TAB><database><TAB><user><TAB><tls|clear><TAB><password>
// for each LOGIN7 it read (whether the record came inside TLS, and whether its password is
// anywhere in the received bytes), and
//   lookup<TAB><user><TAB><password>
// for each lookup of tbl_user (whether the password it was given is), <password> being
// "hidden", "readable" or "none" (it was empty). A password counts as readable in the form
// LOGIN7 obfuscates it to and as plain UTF-16LE, the form of a bound value. Exits with the
// command's status; 1 (saying why) when it cannot make the certificates, write a file, listen or
// start the command, 2 on wrong arguments.
#include "TdsTestServer.h"
#include "TestCertificates.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <cstdio>
#include <exception>
#include <memory>

using namespace Qt::StringLiterals;
using morvik::test::TdsTestServer;
using morvik::test::TestCertificates;
namespace tds = morvik::test::tds;

namespace {

// Writes `bytes` to `path`, replacing what it held; false when it cannot.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size() && file.flush();
}

// "hidden", "readable", or "none" for an empty password, which nothing can hide.
QString readability(const QByteArray& wire, const QString& password)
{
    if (password.isEmpty())
        return u"none"_s;
    const bool readable =
        wire.contains(tds::obfuscatedPassword(password)) || wire.contains(tds::ucs2(password));
    return readable ? u"readable"_s : u"hidden"_s;
}

// The report of one server: its logins and lookups, each judged against its received bytes.
QString report(const TdsTestServer& server)
{
    const QByteArray wire = server.receivedBytes();
    QString lines;
    for (const tds::LoginRecord& login : server.logins())
        lines += u"login\t"_s + login.serverName + u'\t' + login.database + u'\t' + login.userName +
                 u'\t' + (login.insideTls ? u"tls"_s : u"clear"_s) + u'\t' +
                 readability(wire, login.password) + u'\n';
    for (const tds::BoundStatement& lookup : server.lookups()) {
        // The user name and the password are the lookup's first two values.
        const QString user = lookup.values.value(0);
        const QString password = lookup.values.value(1);
        lines += u"lookup\t"_s + user + u'\t' + readability(wire, password) + u'\n';
    }
    return lines;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QStringList arguments = QCoreApplication::arguments().mid(1);
    if (arguments.size() < 3) {
        std::fputs("usage: tds_login_server <authority file> <report file> <command> "
                   "[arguments...]\n",
                   stderr);
        return 2;
    }
    const QString authorityFile = arguments.takeFirst();
    const QString reportFile = arguments.takeFirst();
    const QString command = arguments.takeFirst();

    std::unique_ptr<TdsTestServer> v4, v6;
    try {
        const TestCertificates& certificates = TestCertificates::forThisRun();
        QFile authority(certificates.caFile());
        if (!authority.open(QIODevice::ReadOnly) ||
            !writeFile(authorityFile, authority.readAll())) {
            std::fprintf(stderr, "tds_login_server: cannot write %s\n", qPrintable(authorityFile));
            return 1;
        }
        constexpr quint16 defaultPort = 1433;
        // A host name may resolve to either address.
        v4 = std::make_unique<TdsTestServer>(TdsTestServer::Answer::Accept, u"127.0.0.1"_s,
                                             defaultPort);
        v6 = std::make_unique<TdsTestServer>(TdsTestServer::Answer::Accept, u"::1"_s, defaultPort);
        for (TdsTestServer* server : {v4.get(), v6.get()}) {
            server->setEncryption(tds::EncryptReq,
                                  certificates.server(TestCertificates::Kind::Trusted));
            server->addUser({1, u"test"_s, u"demo"_s});
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "tds_login_server: %s\n", error.what());
        return 1;
    }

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

    if (!writeFile(reportFile, (report(*v4) + report(*v6)).toUtf8())) {
        std::fprintf(stderr, "tds_login_server: cannot write %s\n", qPrintable(reportFile));
        return 1;
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return 1;
    return process.exitCode();
}
