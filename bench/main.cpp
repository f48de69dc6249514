// morvik_bench: measures the application's operations side by side with a baseline against
// the throwaway test server (start it with scripts/testdb, or run scripts/bench).
//
//   morvik_bench [--rounds N] [--only ID,...]   every comparison (or those named), one table
//   morvik_bench --side ID a|b TABLE STARTED_NS one run of one side; used by the above

#include "Comparison.h"
#include "Errors.h"
#include "FreeTdsRegistration.h"
#include "Report.h"
#include "SideProcess.h"
#include "TdsComparisons.h"
#include "TdsResultServer.h"
#include "TestServer.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <stdexcept>

#include <unistd.h>

using namespace Qt::StringLiterals;
using namespace morvik::bench;

namespace {

constexpr int defaultRounds = 5;

const Comparison& findComparison(const std::vector<Comparison>& comparisons, const QString& id)
{
    const auto found = std::find_if(comparisons.begin(), comparisons.end(),
                                    [&id](const Comparison& c) { return c.id == id; });
    if (found == comparisons.end())
        throw std::runtime_error((u"no comparison "_s + id).toStdString());
    return *found;
}

int runSide(int argc, char** argv)
{
    // The sides create widgets; off any display unless one is chosen.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    if (arguments.size() != 6)
        throw std::runtime_error("usage: morvik_bench --side ID a|b TABLE STARTED_NS");

    const std::vector<Comparison> comparisons = allComparisons();
    const Comparison& comparison = findComparison(comparisons, arguments.at(2));
    // The FreeTDS rows' driver registration comes with the environment; the test server's
    // would replace it.
    if (!comparison.overTds)
        morvik::test::testServer();
    const Side& side = arguments.at(3) == u"a"_s ? comparison.a : comparison.b;
    const BenchContext context{arguments.at(4)};

    side.prepare(context);
    // What the preparation wrote (folders, keys, files) goes to the disk before the clock
    // starts: a measured fsync would otherwise commit it too, and the side that prepares more
    // files would pay for them.
    ::sync();
    const double peakBefore = peakMegabytesOfThisProcess();
    const long long started =
        comparison.timedFromExec ? arguments.at(5).toLongLong() : sharedClockNanoseconds();
    side.measure(context);
    const long long returned = sharedClockNanoseconds();
    const long long ended = side.endedAt ? side.endedAt() : returned;
    if (ended < started || ended > returned)
        throw std::runtime_error("the side's work did not end while it was measured");
    const auto elapsedNs = static_cast<double>(ended - started);
    const double peak = peakMegabytesOfThisProcess();
    printMeasurement({elapsedNs / 1e6, peak, peak - peakBefore});
    return 0;
}

// Drops the benchmark table however the run ends.
class BenchTable {
public:
    explicit BenchTable(QString name)
        : m_name(std::move(name))
    {
        createBenchTable(m_name);
    }
    ~BenchTable()
    {
        try {
            dropBenchTable(m_name);
        } catch (const morvik::DatabaseError& error) {
            std::fprintf(stderr, "morvik_bench: could not drop %s: %s\n", qPrintable(m_name),
                         qPrintable(error.message()));
        }
    }
    BenchTable(const BenchTable&) = delete;
    BenchTable& operator=(const BenchTable&) = delete;
    const QString& name() const { return m_name; }

private:
    QString m_name;
};

int runAll(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(u"Morvik benchmarks against the test database server"_s);
    parser.addHelpOption();
    const QCommandLineOption roundsOption(u"rounds"_s, u"Measured rounds per side."_s, u"N"_s,
                                          QString::number(defaultRounds));
    const QCommandLineOption onlyOption(u"only"_s, u"Only these comparisons."_s, u"ID,..."_s);
    parser.addOptions({roundsOption, onlyOption});
    parser.process(app);
    const int rounds = std::max(1, parser.value(roundsOption).toInt());
    const QStringList only = parser.value(onlyOption).split(u',', Qt::SkipEmptyParts);

    morvik::test::testServer();
    const std::vector<Comparison> comparisons = allComparisons();
    const BenchTable table(u"bench_rows_"_s + QString::number(QCoreApplication::applicationPid()));

    // The FreeTDS rows' server and driver registration, made once for them when one is run.
    std::optional<morvik::test::FreeTdsRegistration> registration;
    std::optional<TdsResultServer> tdsServer;
    QHash<QString, QString> tdsEnvironment;

    std::vector<ComparisonResult> results;
    for (const Comparison& comparison : comparisons) {
        if (!only.isEmpty() && !only.contains(comparison.id))
            continue;
        if (comparison.overTds && !tdsServer) {
            std::fprintf(stderr, "morvik_bench: encoding the TDS result server's results\n");
            registration.emplace();
            if (registration->run() != 0)
                throw std::runtime_error("FreeTDS could not be registered");
            // The result server speaks no TLS: the rows measure the fetch and the login
            // without encryption, the application's sides and the floors alike.
            registration->writeSecurity({{u"Encrypt"_s, u"no"_s}});
            tdsServer.emplace(tdsResults());
            tdsEnvironment = {
                {u"ODBCSYSINI"_s, registration->odbcSystemFolder()},
                {u"XDG_CONFIG_DIRS"_s, registration->configurationFolder()},
                {QString::fromLatin1(tdsPortVariable), QString::number(tdsServer->port())}};
        }
        const QHash<QString, QString> environment =
            comparison.overTds ? tdsEnvironment : QHash<QString, QString>{};
        std::fprintf(stderr, "morvik_bench: %s\n", qPrintable(comparison.name));
        ComparisonResult result{&comparison, {}, {}};
        // What earlier work left to be written (the tables' rows, the logs) goes to the disk
        // first: a side that syncs a file would otherwise wait for it in the file system's
        // journal, and the side that syncs more would pay more.
        ::sync();
        // warm-up: caches, server
        runSideProcess(comparison.id, u"a"_s, table.name(), environment);
        runSideProcess(comparison.id, u"b"_s, table.name(), environment);
        for (int round = 0; round < rounds; ++round) {
            // The side that goes first changes every round, so drift favours neither.
            const bool aFirst = round % 2 == 0;
            for (const bool a : {aFirst, !aFirst}) {
                Measurement m =
                    runSideProcess(comparison.id, a ? u"a"_s : u"b"_s, table.name(), environment);
                (a ? result.a : result.b).push_back(m);
            }
        }
        results.push_back(std::move(result));
    }
    return printReport(results, rounds) ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc > 1 && std::string_view(argv[1]) == "--side")
            return runSide(argc, argv);
        return runAll(argc, argv);
    } catch (const morvik::DatabaseError& error) {
        std::fprintf(stderr, "morvik_bench: %s\n", qPrintable(error.message()));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "morvik_bench: %s\n", error.what());
    }
    return 2;
}
