#pragma once

#include <QHash>
#include <QString>

namespace morvik::bench {

struct Measurement {
    double milliseconds = 0;
    double peakMegabytes = 0;  // the process's peak resident memory
    double grownMegabytes = 0; // how much of it came during the measured work
};

// Runs one side of a comparison in a fresh copy of this program, so that its peak memory
// is its own, with `environment` added to this one's, and returns what it measured. Throws
// std::runtime_error when the run fails.
Measurement runSideProcess(const QString& comparison, const QString& side, const QString& table,
                           const QHash<QString, QString>& environment = {});

// A steady clock that every process of the machine shares, in nanoseconds: the child takes
// the parent's reading, made just before exec, as the start of a side timed from exec.
long long sharedClockNanoseconds();

// The child's part: prints the measurement line that runSideProcess reads.
void printMeasurement(const Measurement& measurement);

// This process's peak resident memory so far (VmHWM).
double peakMegabytesOfThisProcess();

} // namespace morvik::bench
