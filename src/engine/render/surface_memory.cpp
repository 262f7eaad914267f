/*
 * Builds the display surface: a 32-bit pixel buffer checked against its bitmap header, allocated
 * zeroed and 64-byte aligned, and a memory context that selecting points at it while the caller
 * keeps ownership.
 */
#include "engine/render/surface_memory.h"

#include <algorithm>
#include <new>

namespace quillon {

ZeroedBytes::ZeroedBytes(size_t n) {
    if (n > SIZE_MAX - 64) throw std::bad_alloc();
    block_ = std::calloc(n + 64, 1);
    if (!block_) throw std::bad_alloc();
    // Rounds the block's start up to a 64-byte boundary; the 64 spare bytes keep n bytes inside,
    // e.g. block 1000 gives start 1024.
    bytes_ = reinterpret_cast<uint8_t*>((reinterpret_cast<uintptr_t>(block_) + 63) & ~uintptr_t(63));
    size_ = n;
}

std::unique_ptr<MemoryDC> CreateCompatibleDC() { return std::make_unique<MemoryDC>(); }

std::unique_ptr<DibSection> CreateDIBSection(const BitmapInfo& info, uint8_t** bits) {
    if (bits) *bits = nullptr;
    const BitmapInfoHeader& h = info.bmiHeader;
    if (h.biSize != sizeof(BitmapInfoHeader) || h.biBitCount != 32 || h.biCompression != 0 ||
        h.biWidth <= 0 || h.biHeight == 0)
        return nullptr;
    // Height is widened before negating, so the most negative value still yields its magnitude.
    const uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
    // Computed in 64 bits: width and rows below 2^31 keep width × rows × 4 under 2^64.
    const uint64_t size = uint64_t(h.biWidth) * rows * 4;
    if (size > kMaxSurfaceBytes) return nullptr;
    auto dib = std::unique_ptr<DibSection>(new (std::nothrow) DibSection{0, 0, {}});
    if (!dib) return nullptr;
    try {
        dib->bytes = ZeroedBytes(size);  // zero, and untouched until drawn
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    dib->rowLength = h.biWidth;
    dib->rows = static_cast<int32_t>(rows);
    if (bits) *bits = dib->bytes.data();
    return dib;
}

void SelectObject(MemoryDC& dc, DibSection* bitmap) { dc.selected = bitmap; }

}  // namespace quillon
