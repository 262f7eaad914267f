#include "engine/render/surface_memory.h"

#include <algorithm>
#include <new>

namespace quillon {

std::unique_ptr<MemoryDC> CreateCompatibleDC() { return std::make_unique<MemoryDC>(); }

std::unique_ptr<DibSection> CreateDIBSection(const BitmapInfo& info, uint8_t** bits) {
    if (bits) *bits = nullptr;
    const BitmapInfoHeader& h = info.bmiHeader;
    if (h.biSize != sizeof(BitmapInfoHeader) || h.biBitCount != 32 || h.biCompression != 0 ||
        h.biWidth <= 0 || h.biHeight == 0)
        return nullptr;
    const uint64_t rows = h.biHeight < 0 ? uint64_t(-int64_t(h.biHeight)) : uint64_t(h.biHeight);
    const uint64_t size = uint64_t(h.biWidth) * rows * 4;
    if (size > kMaxSurfaceBytes) return nullptr;
    auto dib = std::unique_ptr<DibSection>(new (std::nothrow) DibSection);
    if (!dib) return nullptr;
    try {
        dib->bytes.resize(size);  // zero, and untouched until drawn
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    dib->rowLength = h.biWidth;
    dib->rows = static_cast<int32_t>(rows);
    if (bits) *bits = dib->bytes.data();
    return dib;
}

void SelectObject(MemoryDC& dc, DibSection* bitmap) { dc.selected = bitmap; }

void BitBlt(CanvasWindowSink* window, int32_t dstX, int32_t dstY, int32_t w, int32_t h,
            const MemoryDC& source, int32_t srcX, int32_t srcY) {
    if (!window || !source.selected || w <= 0 || h <= 0) return;
    const DibSection& s = *source.selected;
    int64_t sx0 = srcX, sy0 = srcY, sx1 = int64_t(srcX) + w, sy1 = int64_t(srcY) + h;
    const int64_t cx0 = std::max<int64_t>(sx0, 0), cy0 = std::max<int64_t>(sy0, 0);
    const int64_t cx1 = std::min<int64_t>(sx1, s.rowLength), cy1 = std::min<int64_t>(sy1, s.rows);
    if (cx1 <= cx0 || cy1 <= cy0) return;
    window->CopyFromSurface(s, int32_t(cx0), int32_t(cy0), int32_t(dstX + (cx0 - sx0)),
                            int32_t(dstY + (cy0 - sy0)), int32_t(cx1 - cx0), int32_t(cy1 - cy0));
}

}  // namespace quillon
