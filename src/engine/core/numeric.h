// Number conversions shared by the whole engine.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

namespace quillon {

// Float-to-integer conversions saturate instead of overflowing: coordinates
// can run far outside the image when the view is panned or zoomed away, and
// an overflow must never turn into a wrong pixel address.
inline int32_t SaturateToInt(double v) {
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(v);
}

// Nearest integer, exact halves to the even neighbour (2.5 -> 2, 3.5 -> 4).
inline int32_t nearest(double v) {
    return SaturateToInt(std::nearbyint(v));  // default rounding mode: ties to even
}

// Largest integer not above v.
inline int32_t floorInt(double v) { return SaturateToInt(std::floor(v)); }

// The whole pixels that cover v, a pixel count scaled by a screen's ratio:
// rounded up, except that the product's own rounding error (far below a
// millionth of a pixel) does not make a pixel more (10 x 1.1 covers 11).
inline int32_t CoveringPixels(double v) { return SaturateToInt(std::ceil(v - 1e-6)); }

// View offsets stay within +-2^30 window pixels: far beyond any window, and
// far enough from the int32 limits that adding an image extent or a window
// size to them cannot overflow.
constexpr int32_t kMaxViewOffset = int32_t(1) << 30;
inline int32_t ViewOffset(double v) {
    const int32_t n = nearest(v);
    return n > kMaxViewOffset ? kMaxViewOffset : (n < -kMaxViewOffset ? -kMaxViewOffset : n);
}

template <typename T>
inline T ClampTo(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

// A runtime error that carries the program's error number (31001: the display
// surface could not be created).
class AppError : public std::runtime_error {
public:
    AppError(int number, const std::string& what) : std::runtime_error(what), number_(number) {}
    int number() const { return number_; }

private:
    int number_;
};

constexpr int kErrOutOfMemory = 31001;

}  // namespace quillon
