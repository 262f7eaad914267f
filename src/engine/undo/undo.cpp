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
// How many rows ahead a pass over a record's rows asks for the image's.
constexpr int32_t kRowsAhead = 8;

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

// The pixels a record may hold: the picture's, as far as all three image
// planes reach.
int32_t RecordWidth(const Document& doc) {
    return std::min({doc.BufferWidth, doc.ImageR.width(), doc.ImageG.width(), doc.ImageB.width()});
}
int32_t RecordHeight(const Document& doc) {
    return std::min({doc.BufferHeight, doc.ImageR.height(), doc.ImageG.height(), doc.ImageB.height()});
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
    const int32_t W = RecordWidth(doc), H = RecordHeight(doc);
    l = ClampTo(l, 0, std::max(W, 0));
    r = ClampTo(r, 0, std::max(W, 0));
    t = ClampTo(t, 0, std::max(H, 0));
    b = ClampTo(b, 0, std::max(H, 0));
    return l != r && t != b;
}

// ---- A stroke's rows, saved while it goes on --------------------------------

// Whether the rows the room holds are still the image's.
bool SavedRowsHold(const Document& doc) {
    const Document::RecordRoom& room = doc.UndoRoom;
    return room.holds && room.revision == doc.ImageRevision && room.from[0] == std::as_const(doc.ImageR).data() &&
           room.from[1] == std::as_const(doc.ImageG).data() && room.from[2] == std::as_const(doc.ImageB).data() &&
           room.saved.Fits(doc.BufferWidth, doc.BufferHeight) && doc.CoverageTiles.Fits(doc.BufferWidth, doc.BufferHeight);
}

// Starts the room's saving afresh, nothing copied in yet; with `waitAll`,
// every tile marked so far waits to be.
void RestartSaving(Document& doc, bool waitAll) {
    Document::RecordRoom& room = doc.UndoRoom;
    if (room.saved.Fits(doc.BufferWidth, doc.BufferHeight))
        room.saved.Clear();
    else
        room.saved.Reset(doc.BufferWidth, doc.BufferHeight);
    const size_t tiles = size_t(room.saved.columns()) * size_t(room.saved.rows());
    room.slotOf.assign(tiles, -1);
    room.slotCount = 0;
    room.waiting.clear();
    TileMask& marks = doc.CoverageTiles;
    marks.TrackGrowth(true);
    if (waitAll && marks.Fits(doc.BufferWidth, doc.BufferHeight))
        for (size_t t = 0; t < tiles; ++t)
            if (marks.RowsAt(t)) room.waiting.push_back(uint32_t(t));
    room.revision = doc.ImageRevision;
    room.from[0] = std::as_const(doc.ImageR).data();
    room.from[1] = std::as_const(doc.ImageG).data();
    room.from[2] = std::as_const(doc.ImageB).data();
    room.holds = true;
}

// Tile t of the room's grid: its first column and row, how many of its
// columns the record may hold (none, past the image planes' edge), and the
// rows it may hold up to.
struct TilePixels {
    int32_t x0, y0, n, H;
};
TilePixels PixelsOf(const Document& doc, size_t t) {
    const int32_t cols = doc.UndoRoom.saved.columns();
    const int32_t x0 = int32_t(t % size_t(cols)) << kTileShift, y0 = int32_t(t / size_t(cols)) << kTileShift;
    return {x0, y0, std::min(kTileSize, RecordWidth(doc) - x0), RecordHeight(doc)};
}

// Copies the image's rows `rows` of tile t into `slot` of three arrays.
void CopyTileRows(const Document& doc, size_t t, uint64_t rows, Plane* const to[3], int32_t slot) {
    const auto [x0, y0, n, H] = PixelsOf(doc, t);
    if (n <= 0) return;
    const Plane* from[3] = {&doc.ImageR, &doc.ImageG, &doc.ImageB};
    for (int ch = 0; ch < 3; ++ch) {
        uint8_t* tile = to[ch]->data() + size_t(slot) * kTileBytes;
        for (uint64_t m = rows; m; m &= m - 1) {
            const int32_t r = __builtin_ctzll(m);
            if (y0 + r >= H) break;
            // A whole tile's row is a copy of known size, done inline.
            if (n == kTileSize)
                std::memcpy(tile + size_t(r) * kTileSize, from[ch]->row(y0 + r) + x0, size_t(kTileSize));
            else
                std::memcpy(tile + size_t(r) * kTileSize, from[ch]->row(y0 + r) + x0, size_t(n));
        }
    }
}

// The rows of tile t among `rows` that lie on pages the image planes own.
uint64_t GivenRows(const Document& doc, size_t t, uint64_t rows) {
    const Plane* planes[3] = {&doc.ImageR, &doc.ImageG, &doc.ImageB};
    if (!planes[0]->SharesPages() && !planes[1]->SharesPages() && !planes[2]->SharesPages()) return rows;
    const auto [x0, y0, n, H] = PixelsOf(doc, t);
    uint64_t given = 0;
    for (uint64_t m = rows; m; m &= m - 1) {
        const int32_t r = __builtin_ctzll(m);
        if (n <= 0 || y0 + r >= H) break;
        bool ok = true;
        for (const Plane* p : planes) {
            const size_t at = size_t(y0 + r) * size_t(p->width()) + size_t(x0);
            ok = ok && p->PagesGiven(at, at + size_t(n));
        }
        if (ok) given |= uint64_t(1) << r;
    }
    return given;
}

// The tiles the room's three arrays hold, as far as their memory goes
// (`ready`: as far as it is written already).
size_t RoomSlots(const Document::RecordRoom& room, size_t ready) {
    size_t bytes = ready;
    for (const Plane& p : room.planes) bytes = std::min(bytes, p.capacity());
    return bytes / kTileBytes;
}

// Rows a call between events copies at most: a few microseconds.
constexpr size_t kSavedRowsPerCall = 96;

// Copies in the rows of the tiles marked since the last call, into the
// room's pages written already, up to kSavedRowsPerCall; true when it
// copied that many and rows still wait.
bool SaveMarkedRows(Document& doc) {
    Document::RecordRoom& room = doc.UndoRoom;
    TileMask& marks = doc.CoverageTiles;
    if (!marks.Fits(doc.BufferWidth, doc.BufferHeight)) return false;
    if (!SavedRowsHold(doc)) {
        RestartSaving(doc, true);
    } else {
        room.waiting.insert(room.waiting.end(), marks.Grown().begin(), marks.Grown().end());
        // A tile waits once for each time its marks grew: a list longer
        // than the tiles is made again from the marks, each tile once.
        if (marks.GrewAll() || room.waiting.size() > room.slotOf.size()) {
            room.waiting.clear();
            for (size_t t = 0; t < room.slotOf.size(); ++t)
                if (marks.RowsAt(t) & ~room.saved.RowsAt(t)) room.waiting.push_back(uint32_t(t));
        }
    }
    marks.ForgetGrowth();
    Plane* to[3] = {&room.planes[0], &room.planes[1], &room.planes[2]};
    const size_t readySlots = RoomSlots(room, room.ready);
    size_t spent = 0, kept = 0;
    for (const uint32_t t : room.waiting) {
        const uint64_t rows = marks.RowsAt(t) & ~room.saved.RowsAt(t);
        if (!rows) continue;
        int32_t& slot = room.slotOf[t];
        if (spent >= kSavedRowsPerCall || (slot < 0 && size_t(room.slotCount) >= readySlots)) {
            room.waiting[kept++] = t;  // for a later call, or the release
            continue;
        }
        // Only rows whose pages the stroke has given the image already: a
        // row read on a page the picture still shares would map the pages
        // around it too, and the resident size would count them once more.
        // The others wait until the stroke previews them, or the release.
        const uint64_t ready = GivenRows(doc, t, rows);
        if (ready != rows) room.waiting[kept++] = t;
        if (!ready) continue;
        if (slot < 0) slot = room.slotCount++;
        CopyTileRows(doc, t, ready, to, slot);
        room.saved.MarkRowsAt(t, ready);
        spent += size_t(__builtin_popcountll(ready));
    }
    room.waiting.resize(kept);
    return spent >= kSavedRowsPerCall && kept > 0;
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
    // Each tile in a row of its own: in the room, where the stroke's rows
    // were copied while it went on and only those marked since are copied
    // now, or, when the room is short, in an array of the record's own.
    Document::RecordRoom& room = doc.UndoRoom;
    if (!SavedRowsHold(doc)) RestartSaving(doc, false);
    const int32_t cols = room.saved.columns();
    auto tileOf = [cols](const TileCopy::Spot& s) {
        return size_t(s.top >> kTileShift) * size_t(cols) + size_t(s.left >> kTileShift);
    };
    std::vector<int32_t> rowOf(spots.size());
    for (size_t i = 0; i < spots.size(); ++i) {
        int32_t& slot = room.slotOf[tileOf(spots[i])];
        if (slot < 0) slot = room.slotCount++;
        rowOf[i] = slot;
    }
    const bool inRoom = !spots.empty() && RoomSlots(room, SIZE_MAX) >= size_t(room.slotCount);
    TileCopy copies[3];
    Plane* to[3];
    for (int ch = 0; ch < 3; ++ch) {
        copies[ch].spots = spots;
        copies[ch].tileRows = rowOf;
        if (inRoom) {
            copies[ch].bytes = std::move(room.planes[ch]);
            copies[ch].bytes.Reshape(int32_t(kTileBytes), room.slotCount);
        } else if (!spots.empty()) {
            copies[ch].bytes = SpareOfSize(doc.UndoSpares, int32_t(kTileBytes), room.slotCount);
        }
        to[ch] = &copies[ch].bytes;
    }
    for (size_t i = 0; i < spots.size(); ++i) {
        const TileCopy::Spot& s = spots[i];
        const size_t t = tileOf(s);
        uint64_t rows = TileMask::RowBits(s.top & (kTileSize - 1), (s.top + s.height - 1) & (kTileSize - 1));
        if (inRoom) rows &= ~room.saved.RowsAt(t);
        // A spot of fewer columns than its tile: the tile's columns are
        // copied, as between the events; the image has them all.
        CopyTileRows(doc, t, rows, to, rowOf[i]);
        if (inRoom) room.saved.MarkRowsAt(t, rows);
    }
    if (room.planes[0].capacity() == 0) room.ready = 0;  // taken
    room.holds = false;
    doc.UndoStack.emplace_back(std::move(copies[2]));
    doc.UndoStack.emplace_back(std::move(copies[1]));
    doc.UndoStack.emplace_back(std::move(copies[0]));
    doc.UndoStack.emplace_back(t);
    doc.UndoStack.emplace_back(l);
}

// The bytes of each plane the tiles marked so far need.
static size_t UndoRoomNeed(const Document& doc) {
    return std::min(doc.CoverageTiles.MarkedTiles(),
                    size_t(doc.CoverageTiles.columns()) * size_t(doc.CoverageTiles.rows())) *
           kTileBytes;
}

bool UndoRoomWanted(const Document& doc) {
    const TileMask& marks = doc.CoverageTiles;
    const bool rowsToSave = marks.Fits(doc.BufferWidth, doc.BufferHeight) &&
                            (SavedRowsHold(doc) ? marks.GrewAll() || !marks.Grown().empty() : marks.MarkedTiles() > 0);
    return UndoRoomNeed(doc) > doc.UndoRoom.ready || rowsToSave;
}

void ForgetSavedRows(Document& doc) { doc.UndoRoom.holds = false; }

// Writes a few more pages of the room; true while more are needed.
static bool MakeUndoRoom(Document& doc) {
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
        room.holds = false;  // what was copied in went with the arrays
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

bool PrepareUndoRoom(Document& doc) {
    const bool more = MakeUndoRoom(doc);
    return SaveMarkedRows(doc) || more;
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

    // A tile record's rows are made the preview's as well while they are
    // traded, their pages at hand; a tile's rows restored over its whole
    // width need no second look below. dl, dt, dr, db: their box.
    int32_t dl = INT32_MAX, dt = INT32_MAX, dr = -1, db = -1;
    if (std::holds_alternative<TileCopy>(saved[0])) {
        const TileCopy& r = std::get<TileCopy>(saved[0]);
        TileCopy* c[3] = {std::get_if<TileCopy>(&saved[0]), std::get_if<TileCopy>(&saved[1]),
                          std::get_if<TileCopy>(&saved[2])};
        const int64_t wide = std::min<int64_t>(inside, doc.BufferWidth);
        for (size_t i = 0; i < r.spots.size(); ++i) {
            bool all = samePreview;
            for (int ch = 0; ch < 3; ++ch) all = all && c[ch] && i < c[ch]->spots.size();
            for (int ch = 0; ch < 3; ++ch) {
                if (!c[ch] || i >= c[ch]->spots.size()) continue;
                const TileCopy::Spot& s = c[ch]->spots[i];
                const int64_t x1 = std::min<int64_t>(int64_t(s.left) + s.width, inside);
                const int64_t y1 = std::min<int64_t>(int64_t(s.top) + s.height, rows);
                Plane& d = *image[ch];
                const size_t n = size_t(std::max<int64_t>(x1 - s.left, 0));
                // A row the change left as it was is not written: its page
                // may still be the picture's shared one, and the record's row
                // already holds what the image does. The rows ahead are
                // asked for early: each lies on a page of its own, long out
                // of the caches.
                for (int64_t y = s.top; y < y1 && n > 0; ++y) {
                    if (y + kRowsAhead < y1) {
                        __builtin_prefetch(std::as_const(d).row(int32_t(y + kRowsAhead)) + s.left, 1);
                        if (samePreview)
                            __builtin_prefetch(std::as_const(*preview[ch]).row(int32_t(y + kRowsAhead)) + s.left, 1);
                    }
                    uint8_t* row = c[ch]->At(i, int32_t(y));
                    const uint8_t* now = std::as_const(d).row(int32_t(y)) + s.left;
                    const bool traded = std::memcmp(now, row, n) != 0;
                    if (traded) SwapBytes(d.row(int32_t(y)) + s.left, row, n);
                    if (!samePreview) continue;
                    const uint8_t* shown = std::as_const(*preview[ch]).row(int32_t(y)) + s.left;
                    if (traded || std::memcmp(shown, now, n) != 0) std::memcpy(preview[ch]->row(int32_t(y)) + s.left, now, n);
                }
            }
            const TileCopy::Spot& s = r.spots[i];
            const int64_t x1 = std::min<int64_t>(int64_t(s.left) + s.width, inside);
            const int64_t y1 = std::min<int64_t>(int64_t(s.top) + s.height, rows);
            if (x1 <= s.left || y1 <= s.top) continue;
            if (!all) {
                restored(s.left, s.top, x1, y1);
                continue;
            }
            dl = std::min(dl, s.left);
            dt = std::min(dt, s.top);
            dr = std::max(dr, int32_t(x1 - 1));
            db = std::max(db, int32_t(y1 - 1));
            const int32_t tileLeft = s.left & ~(kTileSize - 1);
            if (tiled && s.left == tileLeft && x1 >= std::min<int64_t>(tileLeft + kTileSize, wide))
                stale.Unmark(s.left >> kTileShift, s.top >> kTileShift, s.top & (kTileSize - 1),
                             int32_t(y1 - 1) & (kTileSize - 1));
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
    bl = std::min(bl, dl);
    bt = std::min(bt, dt);
    br = std::max(br, dr);
    bb = std::max(bb, db);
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
