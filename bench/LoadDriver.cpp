// The client side of scripts/load: connect + user lookup + disconnect cycles through
// clsDatabase, as the login dialog runs them, against a server that scripts/testdb started.
//
//   morvik_load <server.env> cycles <count> <samples>
//       <count> cycles; before the first and after every <count>/<samples> cycles a line
//       "sample <cycle> <open descriptors> <resident kB>"; then "done <count> <seconds>".
//   morvik_load <server.env> repeat <count> <start file>
//       waits until <start file> exists, runs <count> cycles, then "done <count> <seconds>".
//   morvik_load <server.env> hold <release file>
//       opens one connection and looks the user up ("connected"), keeps it open until
//       <release file> exists, then closes it.
//   morvik_load tds-server <port file> <authority file> <stop file>
//       serves as the tests' TDS server (tests/support/TdsTestServer), with the user the
//       lookup finds, on a free loopback port that it writes to <port file>, until <stop file>
//       exists; in a process of its own, so that what the server keeps of its sessions does
//       not count in the client's figures. Every session is encrypted, under a certificate
//       from a throwaway authority whose certificate it writes to <authority file> first.
//   morvik_load tds:<port>:<authority file> cycles|repeat ...
//       the cycles as above, through FreeTDS (registered in a private folder, as
//       scripts/register-freetds does, with its secure defaults and that authority as CAFile)
//       against that server: each login encrypted and the certificate verified.
//
// A cycle that fails prints "failed <cycle>: <message> | <detail>" and ends the program with
// status 1; wrong arguments or an unusable server file end it with status 2. The settings
// file and its key go to a private temporary folder in TMPDIR; the driver manager and libpq
// find the server through ODBCSYSINI and PGPORT, which the caller sets.

#include "Errors.h"
#include "FreeTdsRegistration.h"
#include "FreeTdsSection.h"
#include "RecordingMessageBoxes.h"
#include "SettingsFile.h"
#include "TdsTestServer.h"
#include "TdsUserLookup.h"
#include "TemporaryUserFiles.h"
#include "TestCertificates.h"
#include "TestServer.h"
#include "clsDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cstdio>
#include <exception>
#include <memory>
#include <optional>

using namespace Qt::StringLiterals;

namespace {

// The login dialog's lookup, with the user the test server's tbl_user holds.
const QString userLookup = u"SELECT * FROM tbl_user WHERE user_name = ? AND user_password = ?"_s;
const QVariantList knownUser{u"test"_s, u"secret"_s};
constexpr morvik::Integer knownUserId = 1;

void print(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

qsizetype openDescriptors()
{
    // Less the descriptor that lists the folder.
    return QDir(u"/proc/self/fd"_s).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size() - 1;
}

qint64 residentKilobytes()
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong();
    }
    return -1;
}

void waitFor(const QString& file)
{
    while (!QFileInfo::exists(file))
        QThread::msleep(5);
}

// Why the cycle failed, or nothing when it connected and found the user.
std::optional<QString> connectAndLookUp(morvik::clsDatabase& db,
                                        morvik::test::RecordingMessageBoxes& boxes)
{
    boxes.shown.clear();
    if (!db.conopen()) {
        if (boxes.shown.isEmpty())
            return u"conopen failed without a message"_s;
        return boxes.shown.first().text + u" | "_s + boxes.shown.first().detail;
    }
    try {
        const morvik::Integer id = db.getID(userLookup, 0, knownUser);
        if (id != knownUserId)
            return u"the lookup gave %1, not %2"_s.arg(id).arg(knownUserId);
    } catch (const morvik::DatabaseError& error) {
        return u"the lookup failed | "_s + error.message();
    }
    return std::nullopt;
}

// A fresh clsDatabase for each cycle, as the login dialog makes one for each OK.
bool runCycles(int count, int sampleEvery, morvik::test::RecordingMessageBoxes& boxes)
{
    QElapsedTimer timer;
    timer.start();
    for (int cycle = 1; cycle <= count; ++cycle) {
        {
            morvik::clsDatabase db;
            if (const std::optional<QString> failure = connectAndLookUp(db, boxes)) {
                print(u"failed %1: %2"_s.arg(cycle).arg(*failure));
                return false;
            }
            db.conclose();
        }
        if (sampleEvery > 0 && cycle % sampleEvery == 0)
            print(u"sample %1 %2 %3"_s.arg(cycle).arg(openDescriptors()).arg(residentKilobytes()));
    }
    print(u"done %1 %2"_s.arg(count).arg(double(timer.nsecsElapsed()) / 1e9, 0, 'f', 2));
    return true;
}

int serveTds(const QString& portFile, const QString& authorityFile, const QString& stopFile)
{
    using morvik::test::TestCertificates;
    morvik::test::TdsTestServer server(morvik::test::TdsTestServer::Answer::Accept);
    server.addUser({knownUserId, knownUser[0].toString(), knownUser[1].toString()});
    const TestCertificates& certificates = TestCertificates::forThisRun();
    server.setEncryption(morvik::test::tds::EncryptReq,
                         certificates.server(TestCertificates::Kind::Trusted));
    // Before the port: a client that sees the port finds the authority there too.
    QFile::remove(authorityFile);
    if (!QFile::copy(certificates.caFile(), authorityFile))
        return 2;
    QFile port(portFile + u".new"_s);
    if (!port.open(QIODevice::WriteOnly) || port.write(QByteArray::number(server.port())) < 0)
        return 2;
    port.close();
    if (!port.rename(portFile)) // whole, or not there at all
        return 2;
    waitFor(stopFile);
    return 0;
}

int run(const QStringList& arguments)
{
    if (arguments.size() == 4 && arguments[0] == u"tds-server"_s)
        return serveTds(arguments[1], arguments[2], arguments[3]);
    if (arguments.size() < 3)
        return 2;
    const QString mode = arguments[1];

    const morvik::test::TemporaryUserFiles files;
    std::unique_ptr<morvik::test::FreeTdsRegistration> freeTds;
    if (arguments[0].startsWith(u"tds:"_s)) {
        const QStringList parts = arguments[0].sliced(4).split(u':');
        bool portOk = false;
        const uint port = parts.value(0).toUInt(&portOk);
        if (parts.size() != 2 || !portOk || port == 0 || port > 65535)
            return 2;
        // Before any thread: the driver reads its configuration file's name on every thread.
        morvik::useFreeTdsConfigurationFile();
        freeTds = std::make_unique<morvik::test::FreeTdsRegistration>();
        if (freeTds->run() != 0)
            return 2;
        freeTds->writeSecurity({{u"CAFile"_s, parts[1]}});
        freeTds->useForThisProcess();
        morvik::writeSettingsFile(
            {u"127.0.0.1,%1"_s.arg(port), u"sa"_s, u"pw"_s}); // the server takes any login
    } else {
        const morvik::test::TestServer server = morvik::test::readTestServer(arguments[0]);
        morvik::writeSettingsFile({server.host, server.user, server.password});
    }
    morvik::test::RecordingMessageBoxes boxes;

    bool ok = false;
    const int count = arguments[2].toInt(&ok);
    if (mode == u"cycles"_s && arguments.size() == 4 && ok && count > 0) {
        const int samples = arguments[3].toInt(&ok);
        if (!ok || samples <= 0)
            return 2;
        print(u"sample 0 %1 %2"_s.arg(openDescriptors()).arg(residentKilobytes()));
        return runCycles(count, qMax(1, count / samples), boxes) ? 0 : 1;
    }
    if (mode == u"repeat"_s && arguments.size() == 4 && ok && count > 0) {
        waitFor(arguments[3]);
        return runCycles(count, 0, boxes) ? 0 : 1;
    }
    if (mode == u"hold"_s && arguments.size() == 3) {
        morvik::clsDatabase db;
        if (const std::optional<QString> failure = connectAndLookUp(db, boxes)) {
            print(u"failed 1: "_s + *failure);
            return 1;
        }
        print(u"connected"_s);
        waitFor(arguments[2]);
        db.conclose();
        return 0;
    }
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    try {
        const int status = run(arguments);
        if (status == 2)
            std::fputs("usage: morvik_load <server.env>|tds:<port>:<authority file> cycles <count> "
                       "<samples> | "
                       "repeat <count> <start file> | hold <release file>\n"
                       "       morvik_load tds-server <port file> <authority file> <stop file>\n",
                       stderr);
        return status;
    } catch (const morvik::DatabaseError& error) {
        std::fprintf(stderr, "morvik_load: %s\n", qPrintable(error.message()));
        return 2;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morvik_load: %s\n", error.what());
        return 2;
    }
}
