// The picture cut into square tiles, and a mark per tile: where a stroke's
// coverage lies, where the preview may differ from the image. A stroke's
// commit and its undo record work on the marked tiles only, so they cost
// what the stroke painted rather than the box around it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace quillon {

// 64 x 64 pixels: a tile's row is one cache line, a thin stroke across a
// large picture marks few pixels it did not paint, and a 8192 x 8192
// picture has 16384 tiles, so a pass over every mark costs nothing.
constexpr int32_t kTileShift = 6;
constexpr int32_t kTileSize = 1 << kTileShift;

// A mask of rows per tile of a width x height picture: bit i of tile
// (tx, ty) stands for the row ty * kTileSize + i of the pixels
// [tx * kTileSize, (tx + 1) * kTileSize). Rows rather than whole tiles, so
// that nobody reads or writes a row of a picture's page that nothing
// painted (each such page costs a fault, and a copy when written).
// A mask made for another size (or none) knows nothing: whoever reads it
// takes every row of every tile as marked (see Fits).
class TileMask {
public:
    // Clears every mark, for a picture of this size.
    void Reset(int32_t width, int32_t height) {
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        cols_ = (width_ + kTileSize - 1) >> kTileShift;
        rows_ = (height_ + kTileSize - 1) >> kTileShift;
        marks_.assign(size_t(cols_) * size_t(rows_), 0);
        marked_ = 0;
        ForgetGrowth();
    }
    bool Fits(int32_t width, int32_t height) const {
        return width == width_ && height == height_ && !marks_.empty();
    }
    int32_t columns() const { return cols_; }
    int32_t rows() const { return rows_; }

    void Clear() {
        std::fill(marks_.begin(), marks_.end(), uint64_t(0));
        marked_ = 0;
        ForgetGrowth();
    }
    void MarkAll() {
        std::fill(marks_.begin(), marks_.end(), ~uint64_t(0));
        marked_ = marks_.size();
        if (tracking_) grewAll_ = true;
    }
    // How many tiles have a row marked.
    size_t MarkedTiles() const { return marked_; }

    // Marks the rows of the inclusive pixel rectangle in every tile it
    // touches, clipped to the picture. Any number goes in: the edges may be
    // far outside.
    void Mark(double x0, double y0, double x1, double y1) {
        if (!(x0 <= x1 && y0 <= y1) || cols_ == 0) return;
        if (x1 < 0 || y1 < 0 || x0 >= width_ || y0 >= height_) return;
        const int32_t tx0 = int32_t(std::max(x0, 0.0)) >> kTileShift;
        const int32_t tx1 = int32_t(std::min(x1, double(width_ - 1))) >> kTileShift;
        const int32_t py0 = int32_t(std::max(y0, 0.0)), py1 = int32_t(std::min(y1, double(height_ - 1)));
        for (int32_t ty = py0 >> kTileShift; ty <= py1 >> kTileShift; ++ty) {
            const uint64_t bits = RowBits(std::max(py0, ty << kTileShift) & (kTileSize - 1),
                                          std::min(py1, (ty << kTileShift) + kTileSize - 1) & (kTileSize - 1));
            uint64_t* m = &marks_[size_t(ty) * size_t(cols_)];
            for (int32_t tx = tx0; tx <= tx1; ++tx) {
                marked_ += m[tx] == 0;
                if (tracking_ && (m[tx] | bits) != m[tx]) Grew(size_t(ty) * size_t(cols_) + size_t(tx));
                m[tx] |= bits;
            }
        }
    }
    // The rows of tile (tx, ty) marked, bit i for its row i.
    uint64_t Rows(int32_t tx, int32_t ty) const { return marks_[size_t(ty) * size_t(cols_) + size_t(tx)]; }
    // The same by the tile's index, ty * columns() + tx.
    uint64_t RowsAt(size_t tile) const { return marks_[tile]; }
    // Adds rows to a tile's marks.
    void MarkRowsAt(size_t tile, uint64_t rows) {
        marked_ += marks_[tile] == 0 && rows != 0;
        marks_[tile] |= rows;
    }

    // Whoever follows the marks as they come (the undo record saving a
    // stroke's rows while it goes on) asks for the tiles whose marks grew:
    // the indices of those that grew since the last ForgetGrowth, in order
    // and perhaps more than once, or, when GrewAll, any tile.
    void TrackGrowth(bool on) {
        tracking_ = on;
        ForgetGrowth();
    }
    const std::vector<uint32_t>& Grown() const { return grown_; }
    bool GrewAll() const { return grewAll_; }
    void ForgetGrowth() {
        grown_.clear();
        grewAll_ = false;
    }
    bool Has(int32_t tx, int32_t ty) const { return Rows(tx, ty) != 0; }
    // Unmarks rows [from, to] (within the tile) of tile (tx, ty).
    void Unmark(int32_t tx, int32_t ty, int32_t from, int32_t to) {
        uint64_t& m = marks_[size_t(ty) * size_t(cols_) + size_t(tx)];
        const bool had = m != 0;
        m &= ~RowBits(from, to);
        marked_ -= had && m == 0;
    }

    // Bits from..to of a row mask, 0 <= from <= to < kTileSize.
    static uint64_t RowBits(int32_t from, int32_t to) {
        return (~uint64_t(0) >> (63 - (to - from))) << from;
    }

private:
    void Grew(size_t tile) {
        // A list longer than the tiles says no more than "any tile".
        if (grewAll_) return;
        if (grown_.size() >= marks_.size()) {
            grown_.clear();
            grewAll_ = true;
            return;
        }
        grown_.push_back(uint32_t(tile));
    }

    int32_t width_ = 0, height_ = 0, cols_ = 0, rows_ = 0;
    std::vector<uint64_t> marks_;
    size_t marked_ = 0;
    bool tracking_ = false, grewAll_ = false;
    std::vector<uint32_t> grown_;
};

// Calls f(x0, y0, x1, y1) for inclusive pixel rectangles that together are
// the marked rows of the inclusive rectangle (left, top)-(right, bottom) of
// a width x height picture: neighbouring tiles of one tile row with the
// same rows marked go together, each run of rows one call, top-down. A
// mask that does not fit the picture gives the rectangle whole. The
// rectangle must lie in the picture.
template <typename F>
void ForEachMarkedRun(const TileMask* mask, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                      int32_t bottom, F&& f) {
    if (left > right || top > bottom) return;
    if (!mask || !mask->Fits(width, height)) {
        f(left, top, right, bottom);
        return;
    }
    const int32_t tx0 = left >> kTileShift, tx1 = right >> kTileShift;
    for (int32_t ty = top >> kTileShift; ty <= bottom >> kTileShift; ++ty) {
        const int32_t base = ty << kTileShift;
        const uint64_t within = TileMask::RowBits(std::max(top, base) - base, std::min(bottom, base + kTileSize - 1) - base);
        for (int32_t tx = tx0; tx <= tx1; ++tx) {
            const uint64_t rows = mask->Rows(tx, ty) & within;
            if (!rows) continue;
            int32_t end = tx;
            while (end + 1 <= tx1 && (mask->Rows(end + 1, ty) & within) == rows) ++end;
            const int32_t x0 = std::max(left, tx << kTileShift);
            const int32_t x1 = std::min(right, (end << kTileShift) + kTileSize - 1);
            for (uint64_t m = rows; m;) {
                const int32_t from = __builtin_ctzll(m);
                const uint64_t above = m | ((uint64_t(1) << from) - 1);  // rows below `from` set too
                const int32_t to = ~above ? __builtin_ctzll(~above) - 1 : kTileSize - 1;
                f(x0, base + from, x1, base + to);
                m &= to == kTileSize - 1 ? 0 : ~uint64_t(0) << (to + 1);
            }
            tx = end;
        }
    }
}

}  // namespace quillon
