/*
 * Turns the measurements of both sides into a printed table and one pass or fail value. For each
 * comparison the rounds are reduced to medians and extremes, side A is divided by side B, and the
 * ratios are held against the targets. The printed verdict and the returned value test the targets
 * separately, so a change to the rule must be made in both places.
 */
#include "Report.h"

#include <QTextStream>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace morvik::bench {
namespace {

// Takes a copy because it sorts. An even count averages the middle two: 1, 2, 4, 10 gives 3. No
// values give 0.
double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

template <typename Member>
std::vector<double> column(const std::vector<Measurement>& measurements, Member member)
{
    std::vector<double> values;
    values.reserve(measurements.size());
    for (const Measurement& measurement : measurements)
        values.push_back(measurement.*member);
    return values;
}

struct SideSummary {
    double medianMs = 0;
    double fastestMs = 0;
    double slowestMs = 0;
    double peakMb = 0;
    double grownMb = 0;
};

// Each median is taken on its own, so the time and memory figures of one side may come from
// different rounds.
SideSummary summarise(const std::vector<Measurement>& measurements)
{
    const std::vector<double> times = column(measurements, &Measurement::milliseconds);
    SideSummary summary;
    summary.medianMs = median(times);
    // An empty range has no element to dereference; the fields then keep their zeros.
    if (!times.empty()) {
        summary.fastestMs = *std::min_element(times.begin(), times.end());
        summary.slowestMs = *std::max_element(times.begin(), times.end());
    }
    summary.peakMb = median(column(measurements, &Measurement::peakMegabytes));
    summary.grownMb = median(column(measurements, &Measurement::grownMegabytes));
    return summary;
}

QString verdict(double ratio, double target)
{
    if (target <= 0)
        return u"(no target)"_s;
    // A ratio equal to the target meets it. The test uses the exact ratio while the output is
    // rounded: 1.104 against 1.1 prints as 1.10 and still misses.
    return (ratio <= target ? u"<= %1 met"_s : u"> %1 MISSED"_s).arg(target, 0, 'f', 2);
}

} // namespace

bool printReport(const std::vector<ComparisonResult>& results, int rounds)
{
    QTextStream out(stdout);
    bool allMet = true;
    out << u"Medians of %1 rounds per side after one warm-up; A and B alternate, each run in "
           "its own process; peak = the process's VmHWM.\n\n"_s.arg(rounds);
    out << qSetFieldWidth(44) << Qt::left << u"Comparison / side"_s << qSetFieldWidth(12)
        << Qt::right << u"median ms"_s << u"fastest"_s << u"slowest"_s << u"peak MB"_s
        << u"grown MB"_s << qSetFieldWidth(0) << u"\n"_s;
    for (const ComparisonResult& result : results) {
        const SideSummary a = summarise(result.a);
        const SideSummary b = summarise(result.b);
        // QTextStream keeps a field width until it is changed, so it goes back to 0 before the
        // line break, which would otherwise be padded too.
        const auto sideLine = [&out](const QString& label, const SideSummary& side) {
            out << qSetFieldWidth(44) << Qt::left << label << qSetFieldWidth(12) << Qt::right
                << QString::number(side.medianMs, 'f', 1) << QString::number(side.fastestMs, 'f', 1)
                << QString::number(side.slowestMs, 'f', 1) << QString::number(side.peakMb, 'f', 1)
                << QString::number(side.grownMb, 'f', 1) << qSetFieldWidth(0) << u"\n"_s;
        };
        // Above 1 means that A is slower: 110 ms against 100 ms gives 1.10. A zero median for B
        // gives 0 instead of a division by zero.
        const double timeRatio = b.medianMs > 0 ? a.medianMs / b.medianMs : 0;
        const Comparison& comparison = *result.comparison;
        const double memoryA = comparison.memoryAsGrowth ? a.grownMb : a.peakMb;
        const double memoryB = comparison.memoryAsGrowth ? b.grownMb : b.peakMb;
        const double memoryRatio = memoryB > 0 ? memoryA / memoryB : 0;
        // A target of 0 or less is passed over. One miss keeps the value false to the end, while
        // later comparisons are still printed.
        allMet = allMet && (comparison.timeTarget <= 0 || timeRatio <= comparison.timeTarget) &&
                 (comparison.memoryTarget <= 0 || memoryRatio <= comparison.memoryTarget);

        out << comparison.name << u"\n"_s;
        sideLine(u"  A: "_s + comparison.a.label, a);
        sideLine(u"  B: "_s + comparison.b.label, b);
        out << u"  A/B: time %1 %2, %3 %4 %5\n"_s.arg(timeRatio, 0, 'f', 2)
                   .arg(verdict(timeRatio, comparison.timeTarget))
                   .arg(comparison.memoryAsGrowth ? u"memory growth"_s : u"peak memory"_s)
                   .arg(memoryRatio, 0, 'f', 2)
                   .arg(verdict(memoryRatio, comparison.memoryTarget));
    }
    out.flush();
    return allMet;
}

} // namespace morvik::bench
