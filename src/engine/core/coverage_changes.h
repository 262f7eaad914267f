// Where a stroke's coverage has grown since the preview last showed it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace quillon {

// Per row of the coverage plane, one span holding every pixel whose
// coverage grew since the preview was last composited there (it may hold
// more). Along a stroke most of a new dab falls on pixels covered whole
// already, which no dab changes: the preview need only be composited again
// where the coverage grew, as long as nothing else it is composited from
// has changed. `exact` says that it may be: the preview shows, everywhere
// but the spans, the coverage as composited with `shownWith`.
class CoverageChanges {
public:
    // A stroke starts with nothing pending; `known` when the caller notes
    // every pixel that may have coverage from before.
    void Start(int32_t rows, bool known) {
        lo_.assign(size_t(std::max(rows, 0)), kNone);
        hi_.assign(size_t(std::max(rows, 0)), -1);
        exact = known;
        shownWith.clear();
    }
    // Pixels x0..x1 of row y grew.
    void Note(int32_t y, int32_t x0, int32_t x1) {
        if (y < 0 || size_t(y) >= lo_.size()) {
            exact = false;
            return;
        }
        lo_[size_t(y)] = std::min(lo_[size_t(y)], x0);
        hi_[size_t(y)] = std::max(hi_[size_t(y)], x1);
    }
    // Row y's span; false when nothing in it grew.
    bool Span(int32_t y, int32_t& x0, int32_t& x1) const {
        if (y < 0 || size_t(y) >= lo_.size() || lo_[size_t(y)] > hi_[size_t(y)]) return false;
        x0 = lo_[size_t(y)];
        x1 = hi_[size_t(y)];
        return true;
    }
    // The preview was composited over x0..x1 of row y: a span inside that
    // is shown.
    void Shown(int32_t y, int32_t x0, int32_t x1) {
        if (y < 0 || size_t(y) >= lo_.size()) return;
        if (lo_[size_t(y)] >= x0 && hi_[size_t(y)] <= x1) lo_[size_t(y)] = kNone, hi_[size_t(y)] = -1;
    }

    bool exact = false;
    std::vector<uint8_t> shownWith;  // what composites the preview: see RenderSegment

private:
    static constexpr int32_t kNone = INT32_MAX;
    std::vector<int32_t> lo_, hi_;
};

}  // namespace quillon
