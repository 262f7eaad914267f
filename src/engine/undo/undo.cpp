#include "engine/undo/undo.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/numeric.h"
#include "engine/undo/copy_kernels.h"

namespace quillon {
namespace {

constexpr size_t kTileBytes = size_t(kTileSize) * size_t(kTileSize);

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
    // Only heap arrays serve again; a plane that maps a picture's shared
    // memory goes.
    if (p.capacity() == 0) return;
    // A few arrays are enough to cover a record's three; keep the largest.
    spares.push_back(std::move(p));
    if (spares.size() > 6) {
        auto smallest = std::min_element(spares.begin(), spares.end(), [](const Plane& a, const Plane& b) {
            return a.capacity() < b.capacity();
        });
        spares.erase(smallest);
    }
}

void KeepItem(std::vector<Plane>& spares, UndoItem&& item) {
    if (Plane* p = std::get_if<Plane>(&item)) KeepSpare(spares, std::move(*p));
    if (TileCopy* t = std::get_if<TileCopy>(&item)) KeepSpare(spares, std::move(t->bytes));
}

Plane CopyRect(std::vector<Plane>& spares, const Plane& src, int32_t left, int32_t top, int32_t w, int32_t h) {
    Plane copy = SpareOfSize(spares, w, h);
    // Whole rows are one block: a single copy, which the library streams
    // past the caches when it is large.
    if (left == 0 && w == src.width())
        std::memcpy(copy.data(), src.row(top), size_t(w) * size_t(h));
    else
        for (int32_t i = 0; i < h; ++i) std::memcpy(copy.row(i), src.row(top + i) + left, size_t(w));
    return copy;
}

TileCopy CopyTiles(std::vector<Plane>& spares, Plane& room, const Plane& src,
                   const std::vector<TileCopy::Spot>& spots) {
    TileCopy copy;
    copy.spots = spots;
    if (spots.empty()) return copy;
    if (room.capacity() >= kTileBytes * spots.size()) {
        copy.bytes = std::move(room);
        copy.bytes.Reshape(int32_t(kTileBytes), int32_t(spots.size()));
    } else {
        copy.bytes = SpareOfSize(spares, int32_t(kTileBytes), int32_t(spots.size()));
    }
    for (size_t i = 0; i < spots.size(); ++i) {
        const TileCopy::Spot& s = spots[i];
        uint8_t* to = copy.bytes.row(int32_t(i));
        for (int32_t y = 0; y < s.height; ++y)
            std::memcpy(to + size_t(y) * size_t(s.width), src.row(s.top + y) + s.left, size_t(s.width));
    }
    return copy;
}

// The record's rectangle in whole pixels, clipped to the image and to the
// image planes' own extents; false when nothing is left.
bool RecordBox(const Document& doc, float left, float top, float right, float bottom, int32_t& l, int32_t& t,
               int32_t& r, int32_t& b) {
    l = floorInt(left);
    t = floorInt(top);
    r = floorInt(double(right) + 1);
    b = floorInt(double(bottom) + 1);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    const int32_t W = std::min({doc.BufferWidth, doc.ImageR.width(), doc.ImageG.width(), doc.ImageB.width()});
    const int32_t H = std::min({doc.BufferHeight, doc.ImageR.height(), doc.ImageG.height(), doc.ImageB.height()});
    l = ClampTo(l, 0, std::max(W, 0));
    r = ClampTo(r, 0, std::max(W, 0));
    t = ClampTo(t, 0, std::max(H, 0));
    b = ClampTo(b, 0, std::max(H, 0));
    return l != r && t != b;
}

void DropOldest(Document& doc, std::deque<UndoItem>& stack) {
    if (int64_t(stack.size() / 5) > doc.UndoLimit)
        for (int k = 0; k < 5 && !stack.empty(); ++k) {
            KeepItem(doc.UndoSpares, std::move(stack.front()));
            stack.pop_front();
        }
}

// A new change ends what could be redone.
void EndRedo(Document& doc) {
    while (!doc.RedoStack.empty()) {
        KeepItem(doc.UndoSpares, std::move(doc.RedoStack.back()));
        doc.RedoStack.pop_back();
    }
}

// Trades n bytes between two rows, a piece at a time through the stack.
void SwapBytes(uint8_t* a, uint8_t* b, size_t n) {
    uint8_t piece[4096];
    while (n > 0) {
        const size_t k = std::min(n, sizeof piece);
        std::memcpy(piece, a, k);
        std::memcpy(a, b, k);
        std::memcpy(b, piece, k);
        a += k;
        b += k;
        n -= k;
    }
}

void PushBox(Document& doc, int32_t l, int32_t t, int32_t r, int32_t b) {
    DropOldest(doc, doc.UndoStack);
    Plane red = CopyRect(doc.UndoSpares, doc.ImageR, l, t, r - l, b - t);
    Plane green = CopyRect(doc.UndoSpares, doc.ImageG, l, t, r - l, b - t);
    Plane blue = CopyRect(doc.UndoSpares, doc.ImageB, l, t, r - l, b - t);
    doc.UndoStack.emplace_back(std::move(blue));
    doc.UndoStack.emplace_back(std::move(green));
    doc.UndoStack.emplace_back(std::move(red));
    doc.UndoStack.emplace_back(t);
    doc.UndoStack.emplace_back(l);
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
    EndRedo(doc);
    int32_t l, t, r, b;
    if (RecordBox(doc, left, top, right, bottom, l, t, r, b)) PushBox(doc, l, t, r, b);
}

void PushUndo(Document& doc, float left, float top, float right, float bottom, const TileMask& painted) {
    EndRedo(doc);
    int32_t l, t, r, b;
    if (!RecordBox(doc, left, top, right, bottom, l, t, r, b)) return;
    // A box no larger than a tile is cheaper saved whole, in one piece.
    if (!painted.Fits(doc.BufferWidth, doc.BufferHeight) || int64_t(r - l) * int64_t(b - t) <= int64_t(kTileBytes))
        return PushBox(doc, l, t, r, b);
    std::vector<TileCopy::Spot> spots;
    ForEachMarkedRun(&painted, doc.BufferWidth, doc.BufferHeight, l, t, r - 1, b - 1,
                     [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
                         for (int32_t x = x0; x <= x1; x = (x | (kTileSize - 1)) + 1) {
                             const int32_t w = std::min(x1, x | (kTileSize - 1)) - x + 1;
                             spots.push_back({x, y0, w, y1 - y0 + 1});
                         }
                     });
    DropOldest(doc, doc.UndoStack);
    Document::RecordRoom& room = doc.UndoRoom;
    TileCopy red = CopyTiles(doc.UndoSpares, room.planes[0], doc.ImageR, spots);
    TileCopy green = CopyTiles(doc.UndoSpares, room.planes[1], doc.ImageG, spots);
    TileCopy blue = CopyTiles(doc.UndoSpares, room.planes[2], doc.ImageB, spots);
    if (room.planes[0].capacity() == 0) room.ready = 0;  // taken
    doc.UndoStack.emplace_back(std::move(blue));
    doc.UndoStack.emplace_back(std::move(green));
    doc.UndoStack.emplace_back(std::move(red));
    doc.UndoStack.emplace_back(t);
    doc.UndoStack.emplace_back(l);
}

// The bytes of each plane the tiles marked so far need.
static size_t UndoRoomNeed(const Document& doc) {
    return std::min(doc.CoverageTiles.MarkedTiles(),
                    size_t(doc.CoverageTiles.columns()) * size_t(doc.CoverageTiles.rows())) *
           kTileBytes;
}

bool UndoRoomWanted(const Document& doc) { return UndoRoomNeed(doc) > doc.UndoRoom.ready; }

bool PrepareUndoRoom(Document& doc) {
    constexpr size_t kPage = 4096, kPagesPerCall = 4;
    Document::RecordRoom& room = doc.UndoRoom;
    const size_t need = UndoRoomNeed(doc);
    if (need <= room.ready) return false;
    const size_t tiles = size_t(doc.CoverageTiles.columns()) * size_t(doc.CoverageTiles.rows());
    if (room.planes[0].capacity() == 0 && doc.UndoSpares.size() >= 3) {
        // A stroke's first room: the arrays of dropped records, whose pages
        // are there already, as far as they were written.
        std::vector<Plane>& spares = doc.UndoSpares;
        std::sort(spares.begin(), spares.end(), [](const Plane& a, const Plane& b) { return a.capacity() > b.capacity(); });
        room.ready = SIZE_MAX;
        for (Plane& p : room.planes) {
            p = std::move(spares.front());
            spares.erase(spares.begin());
            room.ready = std::min(room.ready, size_t(p.width()) * size_t(p.height()) / kPage * kPage);
        }
        if (need <= room.ready) return false;
    }
    if (room.planes[0].capacity() < need) {
        // Address space for every tile of the picture: only the pages
        // written below become memory.
        for (Plane& p : room.planes)
            if (p.capacity()) KeepSpare(doc.UndoSpares, std::move(p));
        room.ready = 0;
        try {
            for (Plane& p : room.planes) p = Plane(int32_t(kTileBytes), int32_t(tiles), Plane::Reserved{});
        } catch (const std::bad_alloc&) {
            // No address space to spare: the record finds its memory at the
            // release, as it would without room.
            for (Plane& p : room.planes) p = Plane();
            return false;
        }
    }
    const size_t upTo = std::min(need, room.ready + kPagesPerCall * kPage);
    for (Plane& p : room.planes) p.PrepareForWriting(room.ready, upTo);
    room.ready = upTo;
    return need > upTo;
}

// Puts the newest record of FROM back and leaves on TO what it replaced, as
// a record of the same shape: undo and redo are the same trade, each
// record's bytes swapped with the image's.
static ChangedRect Exchange(Document& doc, std::deque<UndoItem>& from, std::deque<UndoItem>& to, CpuLevel level) {
    if (from.size() < 5) return {};
    auto take = [&from]() {
        UndoItem item = std::move(from.back());
        from.pop_back();
        return item;
    };
    // Items are only ever pushed in whole records of five.
    const int32_t left = std::get<int32_t>(take());
    const int32_t top = std::get<int32_t>(take());
    UndoItem saved[3];
    saved[0] = take();  // red
    saved[1] = take();  // green
    saved[2] = take();  // blue

    Plane* image[3] = {&doc.ImageR, &doc.ImageG, &doc.ImageB};
    Plane* preview[3] = {&doc.PreviewR, &doc.PreviewG, &doc.PreviewB};
    bool samePreview = true;
    for (int ch = 0; ch < 3; ++ch)
        samePreview = samePreview && preview[ch]->width() == image[ch]->width() &&
                      preview[ch]->height() == image[ch]->height();
    const int64_t inside = std::min({int64_t(doc.ImageR.width()), int64_t(doc.ImageG.width()), int64_t(doc.ImageB.width())});
    const int64_t rows = std::min({int64_t(doc.ImageR.height()), int64_t(doc.ImageG.height()), int64_t(doc.ImageB.height())});
    // Where the preview must become the image again: the tiles restored,
    // besides those it may differ in already.
    TileMask& stale = doc.PreviewTiles;
    const bool tiled = stale.Fits(doc.BufferWidth, doc.BufferHeight);
    auto restored = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {  // exclusive ends
        if (tiled && x1 > x0 && y1 > y0) stale.Mark(double(x0), double(y0), double(x1 - 1), double(y1 - 1));
    };
    // A rectangle's record may come from a change that wrote around it
    // without the preview (a clear, a picture taken): the preview is made
    // the image in the whole tiles it lies in. A stroke's tiles are exact.
    auto restoredTiles = [&](int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
        const int64_t mask = kTileSize - 1;
        if (x1 > x0 && y1 > y0) restored(x0 & ~mask, y0 & ~mask, (x1 + mask) & ~mask, (y1 + mask) & ~mask);
    };

    // Past the size of a cache, the preview's copy bypasses it.
    const CopyKernels k = CopyKernelsAt(level);
    bool streamed = false;
    auto copyBytes = [&](uint8_t* to, const uint8_t* from, size_t n, bool stream) {
        if (stream) {
            k.streamCopy(to, from, n);
            streamed = true;
        } else {
            std::memcpy(to, from, n);
        }
    };

    if (std::holds_alternative<TileCopy>(saved[0])) {
        const TileCopy& r = std::get<TileCopy>(saved[0]);
        for (int ch = 0; ch < 3; ++ch) {
            TileCopy* c = std::get_if<TileCopy>(&saved[ch]);
            if (!c) continue;
            Plane& d = *image[ch];
            for (size_t i = 0; i < c->spots.size() && i < r.spots.size(); ++i) {
                const TileCopy::Spot& s = c->spots[i];
                const int64_t x1 = std::min<int64_t>(int64_t(s.left) + s.width, inside);
                const int64_t y1 = std::min<int64_t>(int64_t(s.top) + s.height, rows);
                uint8_t* saved_row = c->bytes.row(int32_t(i));
                // A row the change left as it was is not written: its page
                // may still be the picture's shared one, and the record's row
                // already holds what the image does.
                for (int64_t y = s.top; y < y1 && x1 > s.left; ++y) {
                    uint8_t* row = saved_row + size_t(y - s.top) * size_t(s.width);
                    const uint8_t* now = std::as_const(d).row(int32_t(y)) + s.left;
                    if (std::memcmp(now, row, size_t(x1 - s.left)) != 0)
                        SwapBytes(d.row(int32_t(y)) + s.left, row, size_t(x1 - s.left));
                }
                if (ch == 0) restored(s.left, s.top, x1, y1);
            }
        }
    } else {
        // The red copy's bounds govern all three; pixels that no longer lie
        // in the image planes (or a shorter green or blue copy) are skipped.
        const int32_t rw = std::get<Plane>(saved[0]).width(), rh = std::get<Plane>(saved[0]).height();
        const int64_t x0 = std::max<int64_t>(left, 0), y0 = std::max<int64_t>(top, 0);
        for (int ch = 0; ch < 3; ++ch) {
            Plane* s = std::get_if<Plane>(&saved[ch]);
            if (!s) continue;
            Plane& d = *image[ch];
            // A copy of the whole image takes the image's place.
            if (left == 0 && top == 0 && s->width() == rw && s->height() == rh &&
                s->width() == d.width() && s->height() == d.height()) {
                std::swap(*s, d);
                continue;
            }
            const int64_t x1 = std::min({int64_t(left) + rw, int64_t(left) + s->width(), inside});
            const int64_t y1 = std::min({int64_t(top) + rh, int64_t(top) + s->height(), rows});
            for (int64_t y = y0; y < y1 && x1 > x0; ++y)
                SwapBytes(d.row(int32_t(y)) + x0, s->row(int32_t(y - top)) + (x0 - left), size_t(x1 - x0));
        }
        restoredTiles(x0, y0, std::min<int64_t>(int64_t(left) + rw, inside),
                      std::min<int64_t>(int64_t(top) + rh, rows));
    }
    // What the image held there is now the record's: the other stack's newest.
    DropOldest(doc, to);
    to.emplace_back(std::move(saved[2]));
    to.emplace_back(std::move(saved[1]));
    to.emplace_back(std::move(saved[0]));
    to.emplace_back(top);
    to.emplace_back(left);
    ++doc.ImageRevision;

    // The preview becomes a copy of the image: in the marked tiles, where
    // alone they may differ. Previews of another size than their image are
    // replaced whole.
    if (!samePreview) {
        if (streamed) k.fence();
        CopyImageToPreview(doc);
        return ChangedRect::WholeImage(doc);
    }
    const int32_t W = int32_t(std::min<int64_t>(inside, doc.BufferWidth));
    const int32_t H = int32_t(std::min<int64_t>(rows, doc.BufferHeight));
    int64_t area = 0;
    ForEachMarkedRun(tiled ? &stale : nullptr, W, H, 0, 0, W - 1, H - 1,
                     [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
                         area += int64_t(x1 - x0 + 1) * (y1 - y0 + 1);
                     });
    const bool stream = area >= (int64_t(4) << 20);
    int32_t bl = W, bt = H, br = -1, bb = -1;
    ForEachMarkedRun(tiled ? &stale : nullptr, W, H, 0, 0, W - 1, H - 1,
                     [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
                         const size_t n = size_t(x1 - x0 + 1);
                         for (int ch = 0; ch < 3; ++ch)
                             for (int32_t y = y0; y <= y1; ++y) {
                                 const uint8_t* from = std::as_const(*image[ch]).row(y) + x0;
                                 // Small spans equal already stay unwritten, as above.
                                 if (!stream && std::memcmp(std::as_const(*preview[ch]).row(y) + x0, from, n) == 0)
                                     continue;
                                 copyBytes(preview[ch]->row(y) + x0, from, n, stream);
                             }
                         bl = std::min(bl, x0);
                         bt = std::min(bt, y0);
                         br = std::max(br, x1);
                         bb = std::max(bb, y1);
                     });
    if (streamed) k.fence();
    if (tiled) stale.Clear();
    if (br < bl) return {};
    return {ChangedRect::Planes::Image, float(bl), float(bt), float(br), float(bb)};
}

ChangedRect PopUndo(Document& doc, CpuLevel level) { return Exchange(doc, doc.UndoStack, doc.RedoStack, level); }

ChangedRect PopRedo(Document& doc, CpuLevel level) { return Exchange(doc, doc.RedoStack, doc.UndoStack, level); }

ChangedRect clearbuffer(Document& doc) {
    for (Plane* p : {&doc.ImageR, &doc.ImageG, &doc.ImageB}) p->fill(255);
    doc.FxBuffer.fill(0);
    doc.CoverageTiles.Clear();
    CopyImageToPreview(doc);
    ++doc.ImageRevision;
    return ChangedRect::WholeImage(doc);
}

}  // namespace quillon
