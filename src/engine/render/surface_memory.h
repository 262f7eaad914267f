// The memory of the display surface, in the graphics-device terms the
// program uses for it: a bitmap header, a 32-bit top-down pixel buffer ("DIB
// section") and a memory device context that holds it.
#pragma once

#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <utility>

namespace quillon {

struct BitmapInfoHeader {
    uint32_t biSize = 0;
    int32_t biWidth = 0;
    int32_t biHeight = 0;  // negative: rows stored top to bottom
    uint16_t biPlanes = 0;
    uint16_t biBitCount = 0;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
    int32_t biXPelsPerMeter = 0;
    int32_t biYPelsPerMeter = 0;
    uint32_t biClrUsed = 0;
    uint32_t biClrImportant = 0;
};
static_assert(sizeof(BitmapInfoHeader) == 40, "the bitmap header is 40 bytes");

struct RgbQuad {
    uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

struct BitmapInfo {
    BitmapInfoHeader bmiHeader;
    RgbQuad bmiColors[1];
};

// A fixed block of bytes that starts zeroed without being written: large
// blocks come as fresh pages from the system, which are zero until
// something draws there. It never changes size, so no byte of it can be
// left over from an earlier use. It starts on a 64-byte line, as a DIB
// section's pages do, so that rows can be written whole lines at a time.
class ZeroedBytes {
public:
    ZeroedBytes() = default;
    // Throws std::bad_alloc when the memory can't be had.
    explicit ZeroedBytes(size_t n);
    ZeroedBytes(ZeroedBytes&& other) noexcept { *this = std::move(other); }
    ZeroedBytes& operator=(ZeroedBytes&& other) noexcept {
        std::swap(block_, other.block_);
        std::swap(bytes_, other.bytes_);
        std::swap(size_, other.size_);
        return *this;
    }
    ~ZeroedBytes() { std::free(block_); }

    uint8_t* data() { return bytes_; }
    const uint8_t* data() const { return bytes_; }
    size_t size() const { return size_; }
    uint8_t& operator[](size_t i) { return bytes_[i]; }
    uint8_t operator[](size_t i) const { return bytes_[i]; }

private:
    void* block_ = nullptr;
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
};

// Pixels are four bytes each: blue, green, red, unused. A new surface is
// all zero.
struct DibSection {
    int32_t rowLength = 0;  // pixels per row
    int32_t rows = 0;
    ZeroedBytes bytes;
};

struct MemoryDC {
    DibSection* selected = nullptr;
};

// The largest surface we agree to allocate. Past this, creation fails the way
// a refused DIB section does, instead of exhausting memory.
constexpr uint64_t kMaxSurfaceBytes = uint64_t(1) << 30;

std::unique_ptr<MemoryDC> CreateCompatibleDC();
// Returns null when the header is unusable or the pixels cannot be allocated.
std::unique_ptr<DibSection> CreateDIBSection(const BitmapInfo& info, uint8_t** bits);
void SelectObject(MemoryDC& dc, DibSection* bitmap);

}  // namespace quillon
