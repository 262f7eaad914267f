// Handling time of each played script line, and its summary per line kind,
// for `--timings FILE`.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace quillon {

class LineTimings {
public:
    // Time from the program's start until the canvas was first drawn.
    // The wall-clock time from start to the first paint, and the CPU time
    // the process had spent by then.
    void SetStartup(int64_t ns, int64_t cpuNs) {
        startupNs_ = ns;
        startupCpuNs_ = cpuNs;
    }
    // A line's wall-clock time and the CPU time the program's threads spent
    // in it.
    void Add(int lineNumber, const QString& kind, int64_t ns, int64_t cpuNs) {
        lines_.push_back({lineNumber, kind, ns, cpuNs});
    }

    // The file: a line per script line ("LINE KIND MICROSECONDS CPU_MICROSECONDS"),
    // then per kind its count and the p50, p99 and max of the wall-clock
    // microseconds. The CPU time leaves out waits for other programs on a
    // busy machine.
    QString Text() const;
    bool Write(const QString& file, QString* error) const;

private:
    struct Line {
        int number;
        QString kind;
        int64_t ns;
        int64_t cpuNs;
    };
    int64_t startupNs_ = -1;
    int64_t startupCpuNs_ = -1;
    std::vector<Line> lines_;
};

// The value at quantile q (0..1) of the sorted values, nearest rank: the
// smallest value with at least q of all values at or below it.
int64_t NearestRank(const std::vector<int64_t>& sorted, double q);

// The CPU time of the whole process so far, in ns.
int64_t ProcessCpuNs();

}  // namespace quillon
