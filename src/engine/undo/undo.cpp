#include "engine/undo/undo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/render/display_surface.h"
#include "engine/core/numeric.h"

namespace quillon {
namespace {

// Arrays of dropped and undone records, kept for the next push: saving a
// stroke's rectangle then costs no allocation and no fresh pages.
std::vector<Plane> g_spare;

Plane SpareOfSize(int32_t w, int32_t h) {
    const size_t need = size_t(w) * size_t(h);
    Plane p;
    // The smallest spare that holds the rectangle; else a new array.
    auto best = g_spare.end();
    for (auto it = g_spare.begin(); it != g_spare.end(); ++it)
        if (it->capacity() >= need && (best == g_spare.end() || it->capacity() < best->capacity())) best = it;
    if (best != g_spare.end()) {
        p = std::move(*best);
        g_spare.erase(best);
        p.Reshape(w, h);
    } else {
        p = Plane(w, h, Plane::Uninitialised{});
    }
    return p;
}

void KeepSpare(Plane&& p) {
    // A few arrays are enough to cover a record's three; keep the largest.
    g_spare.push_back(std::move(p));
    if (g_spare.size() > 6) {
        auto smallest = std::min_element(g_spare.begin(), g_spare.end(), [](const Plane& a, const Plane& b) {
            return a.capacity() < b.capacity();
        });
        g_spare.erase(smallest);
    }
}

Plane CopyRect(const Plane& src, int32_t left, int32_t top, int32_t w, int32_t h) {
    Plane copy = SpareOfSize(w, h);
    for (int32_t i = 0; i < h; ++i) std::memcpy(copy.row(i), src.row(top + i) + left, size_t(w));
    return copy;
}

// Copies n bytes. Restoring a large record writes two whole planes per
// channel that are not read again soon: stores that bypass the cache save
// reading every destination line first.
void CopyBytes(uint8_t* to, const uint8_t* from, size_t n, bool stream) {
#if defined(__SSE2__)
    if (stream && n >= 64) {
        while (reinterpret_cast<uintptr_t>(to) & 15) {
            *to++ = *from++;
            --n;
        }
        for (; n >= 16; n -= 16, to += 16, from += 16)
            _mm_stream_si128(reinterpret_cast<__m128i*>(to), _mm_loadu_si128(reinterpret_cast<const __m128i*>(from)));
    }
#endif
    std::memcpy(to, from, n);
}

}  // namespace

void PushUndo(PaintState& st, float left, float top, float right, float bottom) {
    int32_t l = floorInt(left), t = floorInt(top);
    int32_t r = floorInt(double(right) + 1), b = floorInt(double(bottom) + 1);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // Clip to the image, and to the image planes' own extents.
    const int32_t W = std::min({st.BufferWidth, st.ImageR.width(), st.ImageG.width(), st.ImageB.width()});
    const int32_t H = std::min({st.BufferHeight, st.ImageR.height(), st.ImageG.height(), st.ImageB.height()});
    l = ClampTo(l, 0, std::max(W, 0));
    r = ClampTo(r, 0, std::max(W, 0));
    t = ClampTo(t, 0, std::max(H, 0));
    b = ClampTo(b, 0, std::max(H, 0));
    if (l == r || t == b) return;

    if (int64_t(st.UndoStack.size() / 5) > st.UndoLimit)
        for (int k = 0; k < 5 && !st.UndoStack.empty(); ++k) {
            if (Plane* p = std::get_if<Plane>(&st.UndoStack.front())) KeepSpare(std::move(*p));
            st.UndoStack.pop_front();
        }

    Plane red = CopyRect(st.ImageR, l, t, r - l, b - t);
    Plane green = CopyRect(st.ImageG, l, t, r - l, b - t);
    Plane blue = CopyRect(st.ImageB, l, t, r - l, b - t);
    st.UndoStack.emplace_back(std::move(blue));
    st.UndoStack.emplace_back(std::move(green));
    st.UndoStack.emplace_back(std::move(red));
    st.UndoStack.emplace_back(t);
    st.UndoStack.emplace_back(l);
}

void PopUndo(PaintState& st) {
    if (st.UndoStack.empty()) return;
    auto take = [&st]() {
        UndoItem item = std::move(st.UndoStack.back());
        st.UndoStack.pop_back();
        return item;
    };
    // Items are only ever pushed in whole records, so a record is always there.
    if (st.UndoStack.size() < 5) {
        st.UndoStack.clear();
        return;
    }
    const int32_t left = std::get<int32_t>(take());
    const int32_t top = std::get<int32_t>(take());
    Plane red = std::get<Plane>(take());
    Plane green = std::get<Plane>(take());
    Plane blue = std::get<Plane>(take());

    // The red copy's bounds govern all three; pixels that no longer lie in
    // the image planes (or a shorter green or blue copy) are skipped.
    Plane* image[3] = {&st.ImageR, &st.ImageG, &st.ImageB};
    Plane* preview[3] = {&st.PreviewR, &st.PreviewG, &st.PreviewB};
    const Plane* saved[3] = {&red, &green, &blue};
    // The preview becomes a copy of the image. Where the record is restored
    // it is written from the record in the same pass; elsewhere from the
    // image. Previews of another size than their image are replaced whole.
    bool samePreview = true;
    for (int ch = 0; ch < 3; ++ch)
        samePreview = samePreview && preview[ch]->width() == image[ch]->width() &&
                      preview[ch]->height() == image[ch]->height();
    const int64_t inside = std::min({int64_t(st.ImageR.width()), int64_t(st.ImageG.width()), int64_t(st.ImageB.width())});
    const int64_t rows = std::min({int64_t(st.ImageR.height()), int64_t(st.ImageG.height()), int64_t(st.ImageB.height())});
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    // Past the size of a cache, bypass it.
    const bool stream = int64_t(red.width()) * red.height() >= (int64_t(4) << 20);
    for (int ch = 0; ch < 3; ++ch) {
        const Plane& s = *saved[ch];
        Plane& d = *image[ch];
        Plane& p = *preview[ch];
        const int64_t x1 = std::min({int64_t(left) + red.width(), int64_t(left) + s.width(), inside});
        const int64_t y1 = std::min({int64_t(top) + red.height(), int64_t(top) + s.height(), rows});
        const bool restores = x1 > x0 && y1 > y0;
        for (int64_t y = restores ? y0 : 0; y < (restores ? y1 : 0); ++y) {
            const uint8_t* from = s.row(int32_t(y - top)) + (x0 - left);
            CopyBytes(d.row(int32_t(y)) + x0, from, size_t(x1 - x0), stream);
            if (samePreview) CopyBytes(p.row(int32_t(y)) + x0, from, size_t(x1 - x0), stream);
        }
        if (!samePreview) continue;
        const size_t w = size_t(d.width());
        for (int32_t y = 0; y < d.height(); ++y) {
            if (restores && y >= y0 && y < y1) {
                CopyBytes(p.row(y), d.row(y), size_t(x0), stream);
                CopyBytes(p.row(y) + x1, d.row(y) + x1, w - size_t(x1), stream);
            } else {
                CopyBytes(p.row(y), d.row(y), w, stream);
            }
        }
    }
#if defined(__SSE2__)
    if (stream) _mm_sfence();
#endif
    KeepSpare(std::move(red));
    KeepSpare(std::move(green));
    KeepSpare(std::move(blue));
    if (!samePreview) CopyImageToPreview(st);
    BlitBuffers(st, st.ImageR, st.ImageG, st.ImageB, 0, 0, st.BufferWidth - 1, st.BufferHeight - 1);
}

void clearbuffer(PaintState& st) {
    for (Plane* p : {&st.ImageR, &st.ImageG, &st.ImageB}) p->fill(255);
    st.FxBuffer.fill(0);
    CopyImageToPreview(st);
}

}  // namespace quillon
