// The few graphics-device pieces the display surface needs: a bitmap header,
// a 32-bit top-down pixel buffer ("DIB section"), a memory device context that
// holds it, and a block transfer into the canvas window.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>
#include <memory>
#include <string>
#include <vector>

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

// Memory that starts zeroed without being written: large blocks come as
// fresh pages from the system, which are zero until something draws there.
// Blocks start on a 64-byte line, as a DIB section's pages do, so that rows
// can be written whole lines at a time; the block's own address is kept in
// the eight bytes before.
template <typename T>
struct ZeroedAllocator {
    using value_type = T;
    ZeroedAllocator() = default;
    template <typename U>
    ZeroedAllocator(const ZeroedAllocator<U>&) {}
    T* allocate(size_t n) {
        if (n > (SIZE_MAX - 72) / sizeof(T)) throw std::bad_alloc();
        void* p = std::calloc(n * sizeof(T) + 72, 1);
        if (!p) throw std::bad_alloc();
        const uintptr_t a = (reinterpret_cast<uintptr_t>(p) + 8 + 63) & ~uintptr_t(63);
        std::memcpy(reinterpret_cast<void*>(a - 8), &p, sizeof p);
        return reinterpret_cast<T*>(a);
    }
    void deallocate(T* q, size_t) {
        void* p;
        std::memcpy(&p, reinterpret_cast<const char*>(q) - 8, sizeof p);
        std::free(p);
    }
    // New elements keep the zeroes the memory came with.
    template <typename U>
    void construct(U*) noexcept {}
    template <typename U, typename... A>
    void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    friend bool operator==(const ZeroedAllocator&, const ZeroedAllocator&) { return true; }
};

// Pixels are four bytes each: blue, green, red, unused. A new surface is
// all zero.
struct DibSection {
    int32_t rowLength = 0;  // pixels per row
    int32_t rows = 0;
    std::vector<uint8_t, ZeroedAllocator<uint8_t>> bytes;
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

// What the canvas window offers the display surface: its visibility, caption,
// client size and a retained window image that block transfers copy into.
class CanvasWindowSink {
public:
    virtual ~CanvasWindowSink() = default;
    virtual bool IsVisible() const = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    virtual int32_t ClientWidth() const = 0;
    virtual int32_t ClientHeight() const = 0;
    // Copy w x h surface pixels from (srcX, srcY) to window pixel (dstX, dstY).
    // The source rectangle lies inside the surface; the destination may reach
    // outside the window and is clipped by the window.
    virtual void CopyFromSurface(const DibSection& surface, int32_t srcX, int32_t srcY,
                                 int32_t dstX, int32_t dstY, int32_t w, int32_t h) = 0;
    // The surface is about to be freed: a window that shows it in place
    // must take its own copy now.
    virtual void SurfaceReleased(const DibSection& /*surface*/) {}
};

// A plain source copy from the device context's bitmap to the window, clipped
// to the bitmap as a block transfer is.
void BitBlt(CanvasWindowSink* window, int32_t dstX, int32_t dstY, int32_t w, int32_t h,
            const MemoryDC& source, int32_t srcX, int32_t srcY);

}  // namespace quillon
