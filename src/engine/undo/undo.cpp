#include "engine/undo/undo.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/numeric.h"
#include "engine/undo/copy_kernels.h"

namespace quillon {
namespace {

Plane SpareOfSize(std::vector<Plane>& spares, int32_t w, int32_t h) {
    const size_t need = size_t(w) * size_t(h);
    Plane p;
    // The smallest spare that holds the rectangle; else a new array.
    auto best = spares.end();
    for (auto it = spares.begin(); it != spares.end(); ++it)
        if (it->capacity() >= need && (best == spares.end() || it->capacity() < best->capacity())) best = it;
    if (best != spares.end()) {
        p = std::move(*best);
        spares.erase(best);
        p.Reshape(w, h);
    } else {
        p = Plane(w, h, Plane::Uninitialised{});
    }
    return p;
}

void KeepSpare(std::vector<Plane>& spares, Plane&& p) {
    // A few arrays are enough to cover a record's three; keep the largest.
    spares.push_back(std::move(p));
    if (spares.size() > 6) {
        auto smallest = std::min_element(spares.begin(), spares.end(), [](const Plane& a, const Plane& b) {
            return a.capacity() < b.capacity();
        });
        spares.erase(smallest);
    }
}

Plane CopyRect(std::vector<Plane>& spares, const Plane& src, int32_t left, int32_t top, int32_t w, int32_t h) {
    Plane copy = SpareOfSize(spares, w, h);
    for (int32_t i = 0; i < h; ++i) std::memcpy(copy.row(i), src.row(top + i) + left, size_t(w));
    return copy;
}

void CopyPlain(uint8_t* to, const uint8_t* from, size_t n) { std::memcpy(to, from, n); }
void NoFence() {}

constexpr const CopyKernels* kCopyByLevel[kCpuLevelCount] = {
#if defined(QUILLON_X86_LEVELS)
    &kCopyPlain, &kCopySse2, nullptr, nullptr, nullptr};
#else
    &kCopyPlain, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace

constinit const CopyKernels kCopyPlain = {CopyPlain, NoFence};

CopyKernels CopyKernelsAt(CpuLevel level) { return KernelsAt(level, kCopyByLevel); }

void PushUndo(Document& doc, float left, float top, float right, float bottom) {
    int32_t l = floorInt(left), t = floorInt(top);
    int32_t r = floorInt(double(right) + 1), b = floorInt(double(bottom) + 1);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // Clip to the image, and to the image planes' own extents.
    const int32_t W = std::min({doc.BufferWidth, doc.ImageR.width(), doc.ImageG.width(), doc.ImageB.width()});
    const int32_t H = std::min({doc.BufferHeight, doc.ImageR.height(), doc.ImageG.height(), doc.ImageB.height()});
    l = ClampTo(l, 0, std::max(W, 0));
    r = ClampTo(r, 0, std::max(W, 0));
    t = ClampTo(t, 0, std::max(H, 0));
    b = ClampTo(b, 0, std::max(H, 0));
    if (l == r || t == b) return;

    if (int64_t(doc.UndoStack.size() / 5) > doc.UndoLimit)
        for (int k = 0; k < 5 && !doc.UndoStack.empty(); ++k) {
            if (Plane* p = std::get_if<Plane>(&doc.UndoStack.front())) KeepSpare(doc.UndoSpares, std::move(*p));
            doc.UndoStack.pop_front();
        }

    Plane red = CopyRect(doc.UndoSpares, doc.ImageR, l, t, r - l, b - t);
    Plane green = CopyRect(doc.UndoSpares, doc.ImageG, l, t, r - l, b - t);
    Plane blue = CopyRect(doc.UndoSpares, doc.ImageB, l, t, r - l, b - t);
    doc.UndoStack.emplace_back(std::move(blue));
    doc.UndoStack.emplace_back(std::move(green));
    doc.UndoStack.emplace_back(std::move(red));
    doc.UndoStack.emplace_back(t);
    doc.UndoStack.emplace_back(l);
}

ChangedRect PopUndo(Document& doc, CpuLevel level) {
    if (doc.UndoStack.empty()) return {};
    auto take = [&doc]() {
        UndoItem item = std::move(doc.UndoStack.back());
        doc.UndoStack.pop_back();
        return item;
    };
    // Items are only ever pushed in whole records of five.
    const int32_t left = std::get<int32_t>(take());
    const int32_t top = std::get<int32_t>(take());
    Plane red = std::get<Plane>(take());
    Plane green = std::get<Plane>(take());
    Plane blue = std::get<Plane>(take());

    // The red copy's bounds govern all three; pixels that no longer lie in
    // the image planes (or a shorter green or blue copy) are skipped.
    Plane* image[3] = {&doc.ImageR, &doc.ImageG, &doc.ImageB};
    Plane* preview[3] = {&doc.PreviewR, &doc.PreviewG, &doc.PreviewB};
    const Plane* saved[3] = {&red, &green, &blue};
    // The preview becomes a copy of the image. Where the record is restored
    // it is written from the record in the same pass; elsewhere from the
    // image. Previews of another size than their image are replaced whole.
    bool samePreview = true;
    for (int ch = 0; ch < 3; ++ch)
        samePreview = samePreview && preview[ch]->width() == image[ch]->width() &&
                      preview[ch]->height() == image[ch]->height();
    const int64_t inside = std::min({int64_t(doc.ImageR.width()), int64_t(doc.ImageG.width()), int64_t(doc.ImageB.width())});
    const int64_t rows = std::min({int64_t(doc.ImageR.height()), int64_t(doc.ImageG.height()), int64_t(doc.ImageB.height())});
    const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
    // Past the size of a cache, bypass it.
    const CopyKernels k = CopyKernelsAt(level);
    const bool stream = int64_t(red.width()) * red.height() >= (int64_t(4) << 20);
    auto copyBytes = [&k](uint8_t* to, const uint8_t* from, size_t n, bool streamed) {
        if (streamed)
            k.streamCopy(to, from, n);
        else
            std::memcpy(to, from, n);
    };
    for (int ch = 0; ch < 3; ++ch) {
        const Plane& s = *saved[ch];
        Plane& d = *image[ch];
        Plane& p = *preview[ch];
        const int64_t x1 = std::min({int64_t(left) + red.width(), int64_t(left) + s.width(), inside});
        const int64_t y1 = std::min({int64_t(top) + red.height(), int64_t(top) + s.height(), rows});
        const bool restores = x1 > x0 && y1 > y0;
        for (int64_t y = restores ? y0 : 0; y < (restores ? y1 : 0); ++y) {
            const uint8_t* from = s.row(int32_t(y - top)) + (x0 - left);
            copyBytes(d.row(int32_t(y)) + x0, from, size_t(x1 - x0), stream);
            if (samePreview) copyBytes(p.row(int32_t(y)) + x0, from, size_t(x1 - x0), stream);
        }
        if (!samePreview) continue;
        const size_t w = size_t(d.width());
        for (int32_t y = 0; y < d.height(); ++y) {
            if (restores && y >= y0 && y < y1) {
                copyBytes(p.row(y), d.row(y), size_t(x0), stream);
                copyBytes(p.row(y) + x1, d.row(y) + x1, w - size_t(x1), stream);
            } else {
                copyBytes(p.row(y), d.row(y), w, stream);
            }
        }
    }
    if (stream) k.fence();
    KeepSpare(doc.UndoSpares, std::move(red));
    KeepSpare(doc.UndoSpares, std::move(green));
    KeepSpare(doc.UndoSpares, std::move(blue));
    if (!samePreview) CopyImageToPreview(doc);
    ++doc.ImageRevision;
    return ChangedRect::WholeImage(doc);
}

ChangedRect clearbuffer(Document& doc) {
    for (Plane* p : {&doc.ImageR, &doc.ImageG, &doc.ImageB}) p->fill(255);
    doc.FxBuffer.fill(0);
    CopyImageToPreview(doc);
    ++doc.ImageRevision;
    return ChangedRect::WholeImage(doc);
}

}  // namespace quillon
