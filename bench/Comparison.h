#pragma once

#include "ConnectionSettings.h"

#include <QString>

#include <functional>
#include <vector>

namespace morvik::bench {

// What every measured side gets: the name of the table holding the benchmark rows.
struct BenchContext {
    QString table; // 100,000 rows
    // The same rows ten times over: 1,000,000 rows.
    QString largeTable() const { return table + QStringLiteral("_large"); }
};

// Where a side connects, asked in the side's own process: the application's settings, and
// the connection string of the floors.
struct Target {
    std::function<ConnectionSettings()> settings;
    std::function<QString()> connectionString;
};
// The throwaway PostgreSQL server through psqlODBC.
Target testServerTarget();

// One side of a comparison, run in a process of its own. `prepare` is not timed (opening
// connections, creating widgets); `measure` is, and it returns once its work is visible,
// e.g. after the event loop has delivered the view's notifications.
struct Side {
    QString label;
    std::function<void(const BenchContext&)> prepare;
    std::function<void(const BenchContext&)> measure;
    // For work that ends before `measure` returns, such as a press that ends with a message
    // box while its handler goes on: sharedClockNanoseconds() at that end, asked once
    // `measure` has returned. Unset, the work ends as `measure` returns.
    std::function<long long()> endedAt = {};
};

// Side A is the application's code, side B the baseline it is held against. The targets
// are the largest ratios A/B that pass.
struct Comparison {
    QString id;   // names the comparison on the command line
    QString name; // as printed in the table
    Side a;
    Side b;
    double timeTarget = 0;   // 0: reported, not checked
    double memoryTarget = 0; // 0: reported, not checked
    // The memory ratio compares growth during the measured work instead of the peak.
    bool memoryAsGrowth = false;
    // Time from the side process's exec instead of around `measure` alone: for start-up.
    bool timedFromExec = false;
    // The sides reach the benchmark's TDS result server through FreeTDS (tdsTarget()), not
    // the test server.
    bool overTds = false;
};

// Every comparison of the program, in the order of the table. Each group of comparisons
// adds itself here.
std::vector<Comparison> allComparisons();

// The rows every comparison reads; created once for the whole run.
void createBenchTable(const QString& table);
void dropBenchTable(const QString& table);

} // namespace morvik::bench
