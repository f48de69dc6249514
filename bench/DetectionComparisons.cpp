#include "DetectionComparisons.h"

#include "RecordingMessageBoxes.h"
#include "ServerDetection.h"
#include "SystemFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QSaveFile>

#include <algorithm>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

constexpr qint64 bigLogBytes = 200'000'000;
constexpr qint64 hugeLogBytes = 2'000'000'000;
constexpr qint64 smallLogBytes = 1'000'000;
const QString expectedServer = u"STOCKSERVER"_s;

// The line that names the server, as a setup leaves it: "NAME" at 10 to 13 once trimmed.
QByteArray serverNamingLine()
{
    return "    Instance NAME = STOCKSERVER,MSSQLSERVER\r\n"_ba;
}

// A stretch of ordinary setup-log lines, 60 to 120 bytes each, none naming the server.
QByteArray makeOrdinaryLines()
{
    static const char* const lines[] = {
        "10:02:31 Begin Setup of Microsoft SQL Server 2000 Standard Edition, build 8.00.194",
        "10:02:31 Mode = Normal, ModeType = NORMAL, source path D:\\x86\\setup\\setupsql.exe",
        "10:02:31 GetDefinitionEx returned: 0, Extended: 0x0 for component SQLServerCore",
        "10:02:32 ValueFTS returned: 1, ValueSQLServerCore returned: 1, ValueDiskSpace: 0",
        "10:02:32 System: Windows NT WorkStation, service pack 4, processor architecture x86",
        "10:02:32 SQL Server ProductType: Standard Edition [0x2], product code {E09B48B5-E141}",
        "    Sort order: 52, Unicode locale 1033, comparison style 196609",
        "10:02:33 Begin Action: DialogShow, dialog DlgMachine, result 1, next DlgInstallSelect",
        "10:02:33 CreateSetupTopology(STOCKHOST), Handle : 0x10d8f28, returned : 0, flags 0x0",
        "10:02:34 Setup type: Typical, destination C:\\Program Files\\Microsoft SQL Server\\MSSQL",
        "    Component: SQL Server Books Online, selected, disk cost 26412 KB, state 3",
        "    Component: Client Connectivity, selected, disk cost 3520 KB, state installed",
        "10:02:35 Begin Action : LogInstance, reading the registry of the default instance",
        "10:02:35 Instance Info: default instance, version 8.00.194, data folder C:\\MSSQL\\Data",
        "10:02:36 Copying C:\\WINNT\\TEMP\\SqlSetup\\Bin\\sqlstp.dll to C:\\Program Files\\Common "
        "Files",
        "10:02:36 Service MSSQLSERVER start type set to automatic, account LocalSystem, rc 0",
        "10:02:37 Process Exit Code: (0) for C:\\WINNT\\system32\\regsvr32.exe /s sqlvdi.dll",
        "10:02:38 Execution of scm.exe -Silent 1 -Action 5 -Service MSSQLSERVER finished, rc 0",
        "10:02:39 End Action: Installing registry keys for the selected components, status 0",
        "10:02:40 Setting ACLs on C:\\Program Files\\Microsoft SQL Server\\MSSQL\\Binn, result 0",
        "10:02:41 Temporary files go to C:\\Dokumente und Einstellungen\\Jürgen\\Lokale "
        "Einstellungen\\Temp",
        "10:02:43 Running sqlstp, command line -Q \"exec sp_configure 'allow updates', 0 "
        "reconfigure\" -b -o",
        "10:02:44 Starting service MSSQLSERVER and waiting for it to accept client connections",
    };
    QByteArray stretch;
    for (const char* line : lines)
        stretch.append(line).append("\r\n");
    return stretch;
}

const QByteArray& ordinaryLines()
{
    static const QByteArray stretch = makeOrdinaryLines();
    return stretch;
}

// Where a log names its server: on its first line; on the last line that detection scans (it
// looks at the first logScanLimit bytes only); or on its last line, beyond what detection scans.
enum class ServerLine { First, LastScanned, Last };

// One log of the benchmark: about `bytes` long, its server line where `place` says.
struct LogShape {
    QString folderName;
    qint64 bytes;
    ServerLine place;

    // What detection finds in it: nothing when the name lies beyond the part it scans.
    QString detected() const { return place == ServerLine::Last ? QString() : expectedServer; }
    // The ordinary stretches before the server line.
    qint64 stretchesBefore() const
    {
        switch (place) {
        case ServerLine::First:
            return 0;
        case ServerLine::LastScanned:
            return std::min(stretches(),
                            (logScanLimit - serverNamingLine().size()) / ordinaryLines().size());
        case ServerLine::Last:
            break;
        }
        return stretches();
    }

    QString folder() const { return QDir::tempPath() + u"/morvik-bench-detection/"_s + folderName; }
    QString path() const { return folder() + u"/sqlstp.log"_s; }
    qint64 stretches() const { return bytes / ordinaryLines().size(); }
    qint64 size() const { return stretches() * ordinaryLines().size() + serverNamingLine().size(); }
};

const LogShape bigLastMatch{u"last-scanned-200mb"_s, bigLogBytes, ServerLine::LastScanned};
const LogShape hugeLastMatch{u"last-2gb"_s, hugeLogBytes, ServerLine::Last};
const LogShape bigFirstMatch{u"first-200mb"_s, bigLogBytes, ServerLine::First};
const LogShape smallFirstMatch{u"first-1mb"_s, smallLogBytes, ServerLine::First};

[[noreturn]] void fail(const QString& what)
{
    throw std::runtime_error(what.toStdString());
}

void write(QSaveFile& file, const QByteArray& bytes)
{
    if (file.write(bytes) != bytes.size())
        fail(u"cannot write "_s + file.fileName() + u": "_s + file.errorString());
}

// Writes the log unless a run before has left it. QSaveFile renames only a complete file
// into place, so an interrupted run leaves nothing that looks reusable.
void ensureLog(const LogShape& shape)
{
    if (QFileInfo(shape.path()).size() == shape.size())
        return;
    if (!QDir().mkpath(shape.folder()))
        fail(u"cannot create "_s + shape.folder());
    QSaveFile file(shape.path());
    if (!file.open(QIODevice::WriteOnly))
        fail(u"cannot write "_s + shape.path() + u": "_s + file.errorString());
    const QByteArray& stretch = ordinaryLines();
    constexpr qint64 stretchesPerBlock = 1000;
    const QByteArray block = stretch.repeated(stretchesPerBlock);
    const auto writeStretches = [&](qint64 left) {
        for (; left >= stretchesPerBlock; left -= stretchesPerBlock)
            write(file, block);
        write(file, stretch.repeated(left));
    };
    const qint64 before = shape.stretchesBefore();
    writeStretches(before);
    write(file, serverNamingLine());
    writeStretches(shape.stretches() - before);
    if (!file.commit())
        fail(u"cannot write "_s + shape.path() + u": "_s + file.errorString());
}

// Reads the whole file, so that the measured run finds it in the page cache.
void readThrough(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        fail(u"cannot read "_s + path + u": "_s + file.errorString());
    QByteArray buffer(1 << 20, Qt::Uninitialized);
    while (file.read(buffer.data(), buffer.size()) > 0) {
    }
}

// Points the Windows directory at a fixed folder while it lives.
class FixedSystemFolder final : public SystemFolder {
public:
    explicit FixedSystemFolder(QString folder)
        : m_folder(std::move(folder))
    {
        installSystemFolder(this);
    }
    ~FixedSystemFolder() override { installSystemFolder(nullptr); }
    FixedSystemFolder(const FixedSystemFolder&) = delete;
    FixedSystemFolder& operator=(const FixedSystemFolder&) = delete;

    QString windowsDirectory() const override { return m_folder; }

private:
    QString m_folder;
};

Side findserverOn(const QString& label, const LogShape& shape)
{
    struct State {
        std::optional<FixedSystemFolder> folder;
        // A real box would wait for a click.
        std::optional<test::RecordingMessageBoxes> boxes;
        std::unique_ptr<QLineEdit> txtservername;
    };
    auto state = std::make_shared<State>();
    return {label,
            [state, shape](const BenchContext&) {
                ensureLog(shape);
                readThrough(shape.path());
                state->folder.emplace(shape.folder());
                state->boxes.emplace();
                state->txtservername = std::make_unique<QLineEdit>();
                // One run untimed: it shows that the log names the server where it should.
                findserver(*state->txtservername);
                if (!state->boxes->shown.isEmpty())
                    fail(state->boxes->texts().join(u' '));
                if (state->txtservername->text() != shape.detected())
                    fail(shape.path() + u" gives \""_s + state->txtservername->text() +
                         u"\", not \""_s + shape.detected() + u"\""_s);
                state->txtservername->clear();
            },
            [state](const BenchContext&) {
                findserver(*state->txtservername);
            }};
}

// The plain work under any scan of the log: every byte that detection looks at (the first
// logScanLimit) read once, in 128 KiB reads, and nothing done with it.
void readLoop(const QString& path)
{
    qint64 left = logScanLimit;
    const QByteArray name = QFile::encodeName(path);
    const int file = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (file < 0)
        fail(u"cannot read "_s + path);
    std::vector<char> buffer(128 * 1024);
    for (;;) {
        const ssize_t got =
            ::read(file, buffer.data(), std::min<std::size_t>(buffer.size(), std::size_t(left)));
        if (got < 0 && errno == EINTR)
            continue;
        if (got > 0)
            left -= got;
        if (got <= 0 || left == 0) {
            ::close(file);
            if (got < 0)
                fail(u"cannot read "_s + path);
            return;
        }
    }
}

Side readLoopOf(const QString& label, const LogShape& shape)
{
    return {label,
            [shape](const BenchContext&) {
                ensureLog(shape);
                readLoop(shape.path());
            },
            [shape](const BenchContext&) {
                readLoop(shape.path());
            }};
}

} // namespace

std::vector<Comparison> detectionComparisons()
{
    return {
        {u"detect-last"_s, u"(7a) findserver, 200 MB log, match on the last line it scans"_s,
         findserverOn(u"findserver on the 200 MB log"_s, bigLastMatch),
         readLoopOf(u"a read() loop over the part it scans"_s, bigLastMatch), 1.5, 0},
        {u"detect-last-2gb"_s, u"(7c) findserver, 2 GB log, match on its last line, unscanned"_s,
         findserverOn(u"findserver on the 2 GB log"_s, hugeLastMatch),
         readLoopOf(u"a read() loop over the part it scans"_s, hugeLastMatch), 1.5, 0},
        {u"detect-first"_s, u"(7b) findserver, 200 MB log, match on its first line"_s,
         findserverOn(u"findserver on the 200 MB log"_s, bigFirstMatch),
         findserverOn(u"findserver on a 1 MB log, match on its first line"_s, smallFirstMatch), 1.2,
         0},
    };
}

} // namespace morvik::bench
