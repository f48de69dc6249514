#include "SideProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <stdexcept>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

constexpr int sideTimeoutMs = 10 * 60 * 1000;

// Qt wants a private runtime folder and warns in every run without one.
QProcessEnvironment sideEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (environment.value(u"XDG_RUNTIME_DIR"_s).isEmpty()) {
        static const QTemporaryDir runtimeFolder; // created with mode 0700
        if (runtimeFolder.isValid())
            environment.insert(u"XDG_RUNTIME_DIR"_s, runtimeFolder.path());
    }
    return environment;
}

} // namespace

Measurement runSideProcess(const QString& comparison, const QString& side, const QString& table,
                           const QHash<QString, QString>& added)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QProcessEnvironment environment = sideEnvironment();
    for (auto variable = added.cbegin(); variable != added.cend(); ++variable)
        environment.insert(variable.key(), variable.value());
    process.setProcessEnvironment(environment);
    QStringList arguments{u"--side"_s, comparison, side, table,
                          QString::number(sharedClockNanoseconds())};
    // A tool to run each side under, such as "valgrind --tool=callgrind", for counts that do
    // not vary with the machine's load.
    QStringList command =
        qEnvironmentVariable("MORVIK_BENCH_SIDE_TOOL").split(u' ', Qt::SkipEmptyParts);
    command.append(QCoreApplication::applicationFilePath());
    const QString program = command.takeFirst();
    process.start(program, command + arguments);
    if (!process.waitForFinished(sideTimeoutMs) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0)
        throw std::runtime_error(
            (u"side %1 of %2 failed: %3"_s.arg(side, comparison, process.errorString()))
                .toStdString());

    static const QRegularExpression line(
        u"^MEASUREMENT milliseconds=([0-9.]+) peak_mb=([0-9.]+) grown_mb=([0-9.]+)$"_s,
        QRegularExpression::MultilineOption);
    const QString output = QString::fromUtf8(process.readAllStandardOutput());
    const QRegularExpressionMatch match = line.match(output);
    if (!match.hasMatch())
        throw std::runtime_error(
            (u"side %1 of %2 printed no measurement"_s.arg(side, comparison)).toStdString());
    return {match.captured(1).toDouble(), match.captured(2).toDouble(),
            match.captured(3).toDouble()};
}

long long sharedClockNanoseconds()
{
    // CLOCK_MONOTONIC on Linux: one clock for the whole machine.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void printMeasurement(const Measurement& measurement)
{
    std::printf("MEASUREMENT milliseconds=%.3f peak_mb=%.3f grown_mb=%.3f\n",
                measurement.milliseconds, measurement.peakMegabytes, measurement.grownMegabytes);
    std::fflush(stdout);
}

double peakMegabytesOfThisProcess()
{
    QFile status(u"/proc/self/status"_s);
    // Files under /proc have no size, so they are read whole rather than tested for their end.
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return 0;
    const QList<QByteArray> lines = status.readAll().split('\n');
    for (const QByteArray& statusLine : lines) {
        // "VmHWM:    84512 kB"
        if (statusLine.startsWith("VmHWM:"))
            return statusLine.mid(6).simplified().split(' ').value(0).toDouble() / 1024.0;
    }
    return 0;
}

} // namespace morvik::bench
