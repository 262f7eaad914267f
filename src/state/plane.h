// Byte planes and tables: 2-D and 3-D arrays of unsigned bytes indexed with
// the first index varying fastest in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace quillon {

// Leaves new bytes uninitialised, for arrays that are written whole right
// after they are made: no pass over the memory only to be overwritten.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
    template <typename U>
    struct rebind {
        using other = UninitialisedAllocator<U>;
    };
    UninitialisedAllocator() = default;
    template <typename U>
    UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

// A 2-D byte array indexed (x, y), x fastest, so an image row is contiguous.
// Every access goes through the array's own width and height, never through
// the image size kept elsewhere.
class Plane {
public:
    struct Uninitialised {};

    Plane() = default;
    Plane(int32_t width, int32_t height, uint8_t fill = 0)
        : width_(width > 0 && height > 0 ? width : 0),
          height_(width > 0 && height > 0 ? height : 0),
          bytes_(static_cast<size_t>(width_) * static_cast<size_t>(height_), fill) {}
    // A plane whose bytes the caller writes whole before reading any.
    Plane(int32_t width, int32_t height, Uninitialised)
        : width_(width > 0 && height > 0 ? width : 0),
          height_(width > 0 && height > 0 ? height : 0),
          bytes_(static_cast<size_t>(width_) * static_cast<size_t>(height_)) {}

    // Gives the plane a new size, keeping its memory when it is large
    // enough; the bytes are left as they are, for the caller to write whole.
    void Reshape(int32_t width, int32_t height) {
        width_ = width > 0 && height > 0 ? width : 0;
        height_ = width > 0 && height > 0 ? height : 0;
        bytes_.resize(static_cast<size_t>(width_) * static_cast<size_t>(height_));
    }
    size_t capacity() const { return bytes_.capacity(); }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool empty() const { return bytes_.empty(); }
    bool contains(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    uint8_t& operator()(int32_t x, int32_t y) { return bytes_[index(x, y)]; }
    uint8_t operator()(int32_t x, int32_t y) const { return bytes_[index(x, y)]; }

    uint8_t* data() { return bytes_.data(); }
    const uint8_t* data() const { return bytes_.data(); }
    uint8_t* row(int32_t y) { return bytes_.data() + index(0, y); }
    const uint8_t* row(int32_t y) const { return bytes_.data() + index(0, y); }

    void fill(uint8_t v) { std::fill(bytes_.begin(), bytes_.end(), v); }

    friend bool operator==(const Plane&, const Plane&) = default;

private:
    size_t index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    }

    int32_t width_ = 0;
    int32_t height_ = 0;
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> bytes_;
};

// Splits n interleaved pixels into three plane rows in one pass: RGB as a
// PNG row stores them (three bytes each), or 32-bit 0xffRRGGBB pixels as
// Qt's RGB32 holds them.
void SplitRgbPixels(const uint8_t* rgb, size_t n, uint8_t* r, uint8_t* g, uint8_t* b);
void SplitXrgbPixels(const uint32_t* px, size_t n, uint8_t* r, uint8_t* g, uint8_t* b);

// A 3-D byte array indexed (a, b, c), a fastest.
class ByteCube {
public:
    ByteCube() = default;
    ByteCube(int32_t n0, int32_t n1, int32_t n2)
        : n0_(n0), n1_(n1), n2_(n2),
          bytes_(static_cast<size_t>(n0) * static_cast<size_t>(n1) * static_cast<size_t>(n2), 0) {}

    int32_t extent(int dim) const { return dim == 0 ? n0_ : dim == 1 ? n1_ : n2_; }
    bool empty() const { return bytes_.empty(); }

    uint8_t& operator()(int32_t a, int32_t b, int32_t c) { return bytes_[index(a, b, c)]; }
    uint8_t operator()(int32_t a, int32_t b, int32_t c) const { return bytes_[index(a, b, c)]; }
    // The n0-long run at (0, b, c): one blend plane column for a fixed image value.
    const uint8_t* run(int32_t b, int32_t c) const { return bytes_.data() + index(0, b, c); }

private:
    size_t index(int32_t a, int32_t b, int32_t c) const {
        return (static_cast<size_t>(c) * static_cast<size_t>(n1_) + static_cast<size_t>(b)) *
                   static_cast<size_t>(n0_) +
               static_cast<size_t>(a);
    }

    int32_t n0_ = 0, n1_ = 0, n2_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace quillon
