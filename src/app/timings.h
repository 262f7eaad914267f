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
    void SetStartup(int64_t ns) { startupNs_ = ns; }
    void Add(int lineNumber, const QString& kind, int64_t ns) { lines_.push_back({lineNumber, kind, ns}); }

    // The file: a line per script line ("LINE KIND MICROSECONDS"), then per
    // kind its count and p50, p99 and max in microseconds.
    QString Text() const;
    bool Write(const QString& file, QString* error) const;

private:
    struct Line {
        int number;
        QString kind;
        int64_t ns;
    };
    int64_t startupNs_ = -1;
    std::vector<Line> lines_;
};

// The value at quantile q (0..1) of the sorted values, nearest rank: the
// smallest value with at least q of all values at or below it.
int64_t NearestRank(const std::vector<int64_t>& sorted, double q);

}  // namespace quillon
