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

// One byte per tile of a width x height picture, tile (tx, ty) covering
// pixels [tx * kTileSize, (tx + 1) * kTileSize) x [ty * kTileSize, ...).
// A mask made for another size (or none) knows nothing: whoever reads it
// takes every tile as marked (see Fits).
class TileMask {
public:
    // Clears every mark, for a picture of this size.
    void Reset(int32_t width, int32_t height) {
        width_ = std::max(width, 0);
        height_ = std::max(height, 0);
        cols_ = (width_ + kTileSize - 1) >> kTileShift;
        rows_ = (height_ + kTileSize - 1) >> kTileShift;
        marks_.assign(size_t(cols_) * size_t(rows_), 0);
    }
    bool Fits(int32_t width, int32_t height) const {
        return width == width_ && height == height_ && !marks_.empty();
    }
    int32_t columns() const { return cols_; }
    int32_t rows() const { return rows_; }

    void Clear() { std::fill(marks_.begin(), marks_.end(), uint8_t(0)); }
    void MarkAll() { std::fill(marks_.begin(), marks_.end(), uint8_t(1)); }

    // Marks every tile the inclusive pixel rectangle touches, clipped to
    // the picture. Any number goes in: the edges may be far outside.
    void Mark(double x0, double y0, double x1, double y1) {
        if (!(x0 <= x1 && y0 <= y1) || cols_ == 0) return;
        if (x1 < 0 || y1 < 0 || x0 >= width_ || y0 >= height_) return;
        const int32_t tx0 = int32_t(std::max(x0, 0.0)) >> kTileShift;
        const int32_t ty0 = int32_t(std::max(y0, 0.0)) >> kTileShift;
        const int32_t tx1 = int32_t(std::min(x1, double(width_ - 1))) >> kTileShift;
        const int32_t ty1 = int32_t(std::min(y1, double(height_ - 1))) >> kTileShift;
        for (int32_t ty = ty0; ty <= ty1; ++ty)
            std::memset(&marks_[size_t(ty) * size_t(cols_) + size_t(tx0)], 1, size_t(tx1 - tx0 + 1));
    }
    bool Has(int32_t tx, int32_t ty) const { return marks_[size_t(ty) * size_t(cols_) + size_t(tx)] != 0; }
    void Unmark(int32_t tx, int32_t ty) { marks_[size_t(ty) * size_t(cols_) + size_t(tx)] = 0; }

private:
    int32_t width_ = 0, height_ = 0, cols_ = 0, rows_ = 0;
    std::vector<uint8_t> marks_;
};

// Calls f(x0, y0, x1, y1) for the inclusive pixel rectangles where the
// marked tiles meet the inclusive rectangle (left, top)-(right, bottom) of a
// width x height picture, a run of neighbouring tiles of one tile row at a
// time, top-down. A mask that does not fit the picture gives the rectangle
// whole. The rectangle must lie in the picture.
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
        const int32_t y0 = std::max(top, ty << kTileShift), y1 = std::min(bottom, (ty << kTileShift) + kTileSize - 1);
        for (int32_t tx = tx0; tx <= tx1; ++tx) {
            if (!mask->Has(tx, ty)) continue;
            int32_t end = tx;
            while (end + 1 <= tx1 && mask->Has(end + 1, ty)) ++end;
            f(std::max(left, tx << kTileShift), y0, std::min(right, (end << kTileShift) + kTileSize - 1), y1);
            tx = end;
        }
    }
}

}  // namespace quillon
