/*
 * Turns the recorded handling times of script lines into a text report and writes it out as UTF-8.
 * The report lists each line's times, then a per-kind summary of count, median, 99th percentile
 * and maximum wall-clock time.
 */
#include "app/timings.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <map>

#include "io/picture_io.h"

namespace quillon {

// The rank is ceil(q·n), 1-based and clamped to 1..n. With 10 values, q 0.5 gives index 4 and q
// 0.99 gives index 9, the maximum. An empty list gives 0.
int64_t NearestRank(const std::vector<int64_t>& sorted, double q) {
    if (sorted.empty()) return 0;
    const double rank = std::ceil(q * double(sorted.size()));
    const size_t i = rank < 1 ? 0 : std::min(sorted.size() - 1, size_t(rank) - 1);
    return sorted[i];
}

int64_t ProcessCpuNs() {
    timespec t;
    // A failed clock read counts as 0 ns.
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) != 0) return 0;
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

namespace {
// Nanoseconds to microseconds with one decimal, so 1234 gives "1.2".
QString Micro(int64_t ns) { return QString::number(double(ns) / 1000.0, 'f', 1); }
}  // namespace

QString LineTimings::Text() const {
    QString out = "# quillon --timings: handling time of each script line, microseconds\n";
    // Printed only after SetStartup, since both fields start at -1.
    if (startupNs_ >= 0)
        out += "# startup to first paint: " + Micro(startupNs_) + " us, cpu " + Micro(startupCpuNs_) + " us\n";
    out += "# line kind us cpu_us\n";
    // The map keeps kinds in QString order, so the summary lists them sorted by name.
    std::map<QString, std::vector<int64_t>> byKind;
    for (const Line& l : lines_) {
        out += QString("%1 %2 %3 %4\n").arg(l.number).arg(l.kind, Micro(l.ns), Micro(l.cpuNs));
        byKind[l.kind].push_back(l.ns);
    }
    out += "# kind count p50_us p99_us max_us\n";
    for (auto& [kind, ns] : byKind) {
        std::sort(ns.begin(), ns.end());
        out += QString("%1 %2 %3 %4 %5\n")
                   .arg(kind)
                   .arg(ns.size())
                   .arg(Micro(NearestRank(ns, 0.5)), Micro(NearestRank(ns, 0.99)), Micro(ns.back()));
    }
    return out;
}

bool LineTimings::Write(const QString& file, QString* error) const { return SaveBytes(Text().toUtf8(), file, error); }

}  // namespace quillon
