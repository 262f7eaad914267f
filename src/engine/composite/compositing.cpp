#include "engine/composite/compositing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/core/numeric.h"
#include "engine/core/row_trim.h"

namespace quillon {

void SortPair(float& a, float& b) {
    if (a > b) std::swap(a, b);
}

namespace {

// The paper term needs a texture at least as large as it claims to be; an
// empty or short one is skipped rather than read out of bounds.
bool PaperUsable(const Document& doc, const BrushSettings& brush) {
    return brush.PaperAmount > 0 && doc.PaperWidth > 0 && doc.PaperHeight > 0 &&
           doc.PaperTexture.width() >= doc.PaperWidth && doc.PaperTexture.height() >= doc.PaperHeight;
}

// Rows a tile wide, one after another: each row of a wide plane starts on
// another page, where the processor's own prefetcher stops, so each would
// wait on memory. A commit asks for the row this many ahead.
constexpr int32_t kRowsAhead = 8;
// Image pages (per plane) a stroke's move gives of those its pen-down
// noted: a few microseconds each (the window gives more between events).
constexpr size_t kImagePagesPerMove = 8;

// Only a row's first kilobyte: past it, the mix loops read ahead themselves.
inline void PrefetchRow(const Plane& p, int32_t y, int32_t x0, int32_t x1) {
    const uint8_t* row = p.row(y);
    for (int32_t x = x0 & ~63; x <= std::min(x1, x0 + 1023); x += 64) __builtin_prefetch(row + x);
}

// Empties the coverage of columns l..r of rows t..b (inclusive, inside the
// plane).
void EmptyCoverage(Document& doc, int32_t l, int32_t t, int32_t r, int32_t b) {
    for (int32_t y = t; y <= b; ++y) std::fill(doc.FxBuffer.row(y) + l, doc.FxBuffer.row(y) + r + 1, 0);
}

inline int PaperLoss(const Document& doc, const BrushSettings& brush, int32_t x, int32_t y) {
    return (int(doc.PaperTexture(x % doc.PaperWidth, y % doc.PaperHeight)) * brush.PaperAmount) / 255;
}

// The plain loops, for the compiler to vectorise as it can for the
// processor every build runs on.
#if defined(__GNUC__) && !defined(__clang__)
#define QUILLON_VECTORISE __attribute__((optimize("tree-vectorize")))
#else
#define QUILLON_VECTORISE
#endif

QUILLON_VECTORISE
void MixRowPlain(uint8_t* out, const uint8_t* v, const uint8_t* a, uint16_t q, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        const uint16_t ai = a[i];
        const uint16_t m = uint16_t((255 - ai) * v[i] + ai * q);
        const uint8_t mixed = uint8_t((m + 1 + (m >> 8)) >> 8);
        out[i] = ai ? mixed : out[i];
    }
}

// All three channels of a block together, in 16-bit lanes.
QUILLON_VECTORISE
void MixSpanPlain(const SpanRows& r, const uint8_t* a, const uint8_t* q, size_t n) {
    for (size_t i = 0; i < n; i += 32) {
        const uint8_t* mask = kBlockMask + (n - i >= 32 ? 0 : 32 - (n - i));
        uint8_t am[32];
        uint64_t any = 0;
        for (int k = 0; k < 32; ++k) am[k] = a[i + size_t(k)] & mask[k];
        for (int k = 0; k < 32; k += 8) {
            uint64_t w;
            std::memcpy(&w, am + k, 8);
            any |= w;
        }
        if (!any) continue;
        for (int ch = 0; ch < 3; ++ch) {
            const uint8_t* v = r.v[ch] + i;
            uint8_t mixed[32];
            for (int k = 0; k < 32; ++k) {
                const uint16_t ak = am[k];
                const uint16_t m = uint16_t((255 - ak) * v[k] + ak * q[ch]);
                mixed[k] = uint8_t((m + 1 + (m >> 8)) >> 8);
            }
            if (uint8_t* o = r.preview[ch] ? r.preview[ch] + i : nullptr)
                for (int k = 0; k < 32; ++k) o[k] = am[k] ? mixed[k] : o[k];
            if (uint8_t* o = r.image[ch] ? r.image[ch] + i : nullptr)
                for (int k = 0; k < 32; ++k) o[k] = am[k] ? mixed[k] : o[k];
        }
    }
}

constexpr const MixKernels* kMixByLevel[kCpuLevelCount] = {
#if defined(QUILLON_X86_LEVELS)
    &kMixPlain, &kMixSse2, &kMixAvx2, &kMixAvx512, nullptr};
#else
    &kMixPlain, nullptr, nullptr, nullptr, nullptr};
#endif

inline uint8_t PaintChannel(float v) { return uint8_t(ClampTo(nearest(v), 0, 255)); }

// Whether an image or preview plane is a view that still shares pages
// (only then has a stroke pages to take).
bool SharesPages(const Document& doc) {
    for (const Plane* p : {&doc.ImageR, &doc.ImageG, &doc.ImageB, &doc.PreviewR, &doc.PreviewG, &doc.PreviewB})
        if (p->SharesPages()) return true;
    return false;
}

// The pages of row y's pixels x0..x1 in the preview planes, given now, and
// in the image planes, given now or noted for later (see OwnPagesLater).
void TakeRowPages(Document& doc, int32_t y, int32_t x0, int32_t x1, bool imageNow) {
    auto span = [&](Plane& p, bool now) {
        const size_t at = size_t(y) * size_t(p.width());
        if (now)
            p.OwnPages(at + size_t(x0), at + size_t(x1) + 1);
        else
            p.OwnPagesLater(at + size_t(x0), at + size_t(x1) + 1);
    };
    for (Plane* p : {&doc.PreviewR, &doc.PreviewG, &doc.PreviewB}) span(*p, true);
    for (Plane* p : {&doc.ImageR, &doc.ImageG, &doc.ImageB}) span(*p, imageNow);
}

}  // namespace

size_t GiveNotedImagePages(Document& doc, size_t most) {
    size_t left = 0;
    for (Plane* p : {&doc.ImageR, &doc.ImageG, &doc.ImageB}) left += p->OwnNotedPages(most);
    return left;
}

void PrepareStrokeStart(Document& doc, float x, float y, float reach) {
    if (!std::isfinite(x) || !std::isfinite(y) || !(reach >= 0) || !SharesPages(doc)) return;
    int32_t W = doc.BufferWidth, H = doc.BufferHeight;
    for (const Plane* p : {&doc.ImageR, &doc.ImageG, &doc.ImageB, &doc.PreviewR, &doc.PreviewG, &doc.PreviewB}) {
        W = std::min(W, p->width());
        H = std::min(H, p->height());
    }
    const int32_t x0 = std::max(floorInt(x - reach), 0), x1 = std::min(floorInt(x + reach), W - 1);
    const int32_t y0 = std::max(floorInt(y - reach), 0), y1 = std::min(floorInt(y + reach), H - 1);
    if (x0 > x1) return;
    for (int32_t row = y0; row <= y1; ++row) TakeRowPages(doc, row, x0, x1, false);
}

constinit const MixKernels kMixPlain = {MixSpanPlain, MixRowPlain};

MixKernels MixKernelsAt(CpuLevel level) { return KernelsAt(level, kMixByLevel); }

ChangedRect RenderSegment(Document& doc, const BrushSettings& brush, const PenState& pen, CompositeScratch& scratch,
                          uint8_t flags, float x1, float y1, float x2, float y2, const TileMask* tiles) {
    uint8_t q[3] = {PaintChannel(brush.PaintR), PaintChannel(brush.PaintG), PaintChannel(brush.PaintB)};
    if (pen.PenAltitude < 0) q[0] = q[1] = q[2] = 255;  // the inverted pen paints white

    const float sx = x1 <= x2 ? 1.0f : -1.0f;
    const float sy = y1 <= y2 ? 1.0f : -1.0f;
    const int32_t bx0 = floorInt(x1 - sx * brush.BrushSize), bx1 = floorInt(x2 + sx * brush.BrushSize);
    const int32_t by0 = floorInt(y1 - sy * brush.BrushSize), by1 = floorInt(y2 + sy * brush.BrushSize);

    // Every plane read or written must hold the pixel; they normally all
    // match the image size.
    const Plane* planes[] = {&doc.FxBuffer, &doc.ImageR, &doc.ImageG, &doc.ImageB,
                             &doc.PreviewR, &doc.PreviewG, &doc.PreviewB};
    int32_t W = doc.BufferWidth, H = doc.BufferHeight;
    for (const Plane* p : planes) {
        W = std::min(W, p->width());
        H = std::min(H, p->height());
    }
    // The traversal order does not change any pixel's result, so the box is
    // simply clipped to the image and walked top-down.
    const int32_t left = std::max(std::min(bx0, bx1), 0), right = std::min(std::max(bx0, bx1), W - 1);
    const int32_t top = std::max(std::min(by0, by1), 0), bottom = std::min(std::max(by0, by1), H - 1);

    if (left <= right && top <= bottom) {
        const bool paper = PaperUsable(doc, brush);
        const bool curve = brush.BrushCurve > 0 && brush.BrushCurve <= brush.CurveTable.height() &&
                           brush.CurveTable.width() >= 256;
        const int mode = (brush.BlendMode >= 1 && brush.BlendMode <= brush.BlendTable.extent(2) &&
                          brush.BlendTable.extent(0) >= 256 && brush.BlendTable.extent(1) >= 256)
                             ? brush.BlendMode
                             : 0;
        const bool relief = brush.BrushRelief > 0;

        if (!(brush.BrushOpacity == scratch.tableOpacity)) {
            scratch.tableIdentity = true;
            for (int c = 0; c < 256; ++c) {
                scratch.opacityTable[c] = uint8_t(ClampTo(nearest(float(c) * brush.BrushOpacity) / 255, 0, 255));
                scratch.tableIdentity = scratch.tableIdentity && scratch.opacityTable[c] == c;
            }
            scratch.tableOpacity = brush.BrushOpacity;
        }
        uint8_t alpha[256];
        std::memcpy(alpha, scratch.opacityTable, 256);
        if (curve) {
            // The curve folded into the opacity table: one lookup per pixel.
            uint8_t shaped[256];
            for (int c = 0; c < 256; ++c) shaped[c] = alpha[brush.CurveTable(c, brush.BrushCurve - 1)];
            std::copy(shaped, shaped + 256, alpha);
        }
        // The blend results for this paint colour, by image value.
        uint8_t blend[3][256];
        if (mode > 0)
            for (int ch = 0; ch < 3; ++ch)
                for (int v = 0; v < 256; ++v) blend[ch][v] = brush.BlendTable(q[ch], v, mode - 1);

        Plane* image[3] = {&doc.ImageR, &doc.ImageG, &doc.ImageB};
        Plane* preview[3] = {&doc.PreviewR, &doc.PreviewG, &doc.PreviewB};
        const bool toPreview = flags & kRenderPreview, toImage = flags & kRenderCommit;
        // Pages to take only where a plane still shares them with others.
        const bool sharing = SharesPages(doc);
        auto covered = [&](int32_t x, int32_t y) {
            int c = doc.FxBuffer(x, y);
            if (paper) c = std::max(c - PaperLoss(doc, brush, x, y), 0);
            return c;
        };
        // At full opacity without curve or paper the opacity is the coverage
        // itself: the coverage row serves as the opacity row.
        bool identity = !paper && scratch.tableIdentity;
        for (int c = 0; c < 256 && identity && curve; ++c) identity = alpha[c] == c;
        // The opacity of each pixel of a row span, 0 where nothing is written.
        // It has a block of room past the span for the row kernel.
        std::vector<uint8_t>& opacity = scratch.opacity;
        opacity.resize(size_t(right - left + 1) + 32);

        // A stroke's preview: composited again only where the coverage grew,
        // while what it is composited from stays as it was. Relief reads the
        // coverage around a pixel, and a paper may change unseen: those
        // composite the whole box, to the stroke's end.
        CoverageChanges& unshown = doc.UnshownCoverage;
        bool onlyGrown = false;
        if (toPreview && !toImage && !tiles && unshown.exact) {
            if (relief || paper) {
                unshown.exact = false;
            } else {
                uint8_t key[3 + 1 + 8 + 8 + 256 + sizeof blend];
                size_t k = 0;
                auto put = [&](const void* p, size_t n) {
                    std::memcpy(key + k, p, n);
                    k += n;
                };
                const uint8_t m = uint8_t(mode);
                const int32_t size[2] = {W, H};
                put(q, 3);
                put(&m, 1);
                put(size, 8);
                put(&doc.ImageRevision, 8);
                put(alpha, 256);
                if (mode > 0) put(blend, sizeof blend);
                if (unshown.shownWith.empty()) {
                    unshown.shownWith.assign(key, key + k);
                } else if (unshown.shownWith.size() != k || std::memcmp(unshown.shownWith.data(), key, k) != 0) {
                    unshown.exact = false;
                }
                onlyGrown = unshown.exact;
            }
        }

        // Relief reads the coverage of the rows around: it is emptied in a
        // pass of its own, once every row is composited.
        const bool clearing = toImage && (flags & kRenderClearCoverage);
        const bool clearHere = clearing && !relief;
        bool wrote = false;  // a row with something to write
        // The rows of one run of tiles (or of the whole box).
        auto rows = [&](int32_t runLeft, int32_t runTop, int32_t runRight, int32_t runBottom) {
            for (int32_t y = runTop; y <= runBottom; ++y) {
                // A commit's rows were last touched long ago (a move's are
                // fresh in the caches).
                if (toImage && y + kRowsAhead <= runBottom)
                    for (const Plane* p : {&doc.FxBuffer, image[0], image[1], image[2]})
                        PrefetchRow(*p, y + kRowsAhead, runLeft, runRight);
                const uint8_t* fx = doc.FxBuffer.row(y);
                // Rows and row ends without coverage write nothing: skip them.
                int32_t x0 = runLeft, x1 = runRight;
                if (onlyGrown) {
                    int32_t g0, g1;
                    if (!unshown.Span(y, g0, g1)) continue;
                    unshown.Shown(y, runLeft, runRight);
                    x0 = std::max(x0, g0);
                    x1 = std::min(x1, g1);
                    if (x0 > x1) continue;
                }
                TrimBytesEqualTo(fx, 0, x0, x1);
                if (x0 > x1) continue;
                // Emptied once the row is composited, whatever it wrote.
                struct EmptyAfter {
                    uint8_t* row;
                    size_t n;
                    ~EmptyAfter() {
                        if (row) std::memset(row, 0, n);
                    }
                } emptyAfter{clearHere ? doc.FxBuffer.row(y) + x0 : nullptr, size_t(x1 - x0 + 1)};
                const uint8_t* a = opacity.data();  // indexed by x - x0
                bool any = false;
                if (identity) {
                    a = fx + x0;
                    any = true;  // fx[x0] is not 0
                } else if (paper) {
                    const uint8_t* tex = doc.PaperTexture.row(y % doc.PaperHeight);
                    for (int32_t x = x0; x <= x1; ++x) {
                        const int c = std::max(int(fx[x]) - (int(tex[x % doc.PaperWidth]) * brush.PaperAmount) / 255, 0);
                        opacity[size_t(x - x0)] = fx[x] == 0 ? 0 : alpha[c];
                        any |= opacity[size_t(x - x0)] != 0;
                    }
                } else {
                    for (int32_t x = x0; x <= x1; ++x) {
                        opacity[size_t(x - x0)] = fx[x] == 0 ? 0 : alpha[fx[x]];
                        any |= opacity[size_t(x - x0)] != 0;
                    }
                }
                if (!any) continue;
                wrote = true;
                doc.PreviewTiles.Mark(x0, y, x1, y);
                // What a stroke previews its commit writes: a shared image page
                // is copied now, a few per move, not all at the release, and
                // before the row is read (a read would map the pages around
                // it as well); the preview's, in the same call.
                if (toPreview && sharing) TakeRowPages(doc, y, x0, x1, true);
                const bool reliefRow = relief && y >= 2 && y <= H - 3;

                if (mode == 0 && !reliefRow) {
                    // The common case, in the processor level's loops (see
                    // mix_kernels.h); unwritten pixels keep their value.
                    const size_t n = size_t(x1 - x0 + 1);
                    // Whole blocks of 32 from x0 must lie inside every plane the
                    // kernel touches; only spans at a plane's very end fail that.
                    const size_t blocks = (n + 31) & ~size_t(31);
                    auto roomy = [&](const Plane& p) {
                        return size_t(y) * size_t(p.width()) + size_t(x0) + blocks <=
                               size_t(p.width()) * size_t(p.height());
                    };
                    bool whole = !identity || roomy(doc.FxBuffer);
                    for (int ch = 0; ch < 3 && whole; ++ch)
                        whole = roomy(*image[ch]) && (!toPreview || roomy(*preview[ch]));
                    if (whole) {
                        SpanRows r{};
                        for (int ch = 0; ch < 3; ++ch) {
                            r.v[ch] = image[ch]->row(y) + x0;
                            r.preview[ch] = toPreview ? preview[ch]->row(y) + x0 : nullptr;
                            r.image[ch] = toImage ? image[ch]->row(y) + x0 : nullptr;
                        }
                        scratch.mix.span(r, a, q, n);
                        continue;
                    }
                    // A span at a plane's very end: channel by channel, exactly n bytes.
                    for (int ch = 0; ch < 3; ++ch) {
                        const uint8_t* v = image[ch]->row(y) + x0;
                        if (toPreview) scratch.mix.row(preview[ch]->row(y) + x0, v, a, q[ch], n);
                        if (toImage) scratch.mix.row(image[ch]->row(y) + x0, v, a, q[ch], n);
                    }
                    continue;
                }

                for (int32_t x = x0; x <= x1; ++x) {
                    const int ax = a[x - x0];
                    if (ax == 0) continue;
                    int d = 0;
                    const bool embossed = reliefRow && x >= 2 && x <= W - 3;
                    if (embossed) d = covered(x + 1, y + 1) - covered(x - 1, y - 1);
                    for (int ch = 0; ch < 3; ++ch) {
                        const int v = image[ch]->row(y)[x];
                        int out = mode == 0 ? ((255 - ax) * v + ax * q[ch]) / 255
                                            : (blend[ch][v] * ax + (255 - ax) * v) / 255;
                        if (embossed) out = ClampTo(out + d, 0, 255);
                        if (toPreview) preview[ch]->row(y)[x] = uint8_t(out);
                        if (toImage) image[ch]->row(y)[x] = uint8_t(out);
                    }
                }
            }
        };
        ForEachMarkedRun(tiles, doc.BufferWidth, doc.BufferHeight, left, top, right, bottom, rows);
        if (clearing && !clearHere)
            ForEachMarkedRun(tiles, doc.BufferWidth, doc.BufferHeight, left, top, right, bottom,
                             [&](int32_t l, int32_t t, int32_t r, int32_t b) { EmptyCoverage(doc, l, t, r, b); });
        if (wrote && toImage) ++doc.ImageRevision;
        // The commit's writes give what the pen-down noted and no move gave;
        // a preview gives a few.
        if (toImage)
            for (Plane* p : image) p->ForgetNotedPages();
        else if (toPreview && sharing)
            GiveNotedImagePages(doc, kImagePagesPerMove);
    }

    if (!(flags & kRenderPreview)) return {};
    SortPair(x1, x2);
    SortPair(y1, y2);
    return {ChangedRect::Planes::Preview, std::floor(x1 - brush.BrushSize), std::floor(y1 - brush.BrushSize),
            std::floor(x2 + brush.BrushSize), std::floor(y2 + brush.BrushSize)};
}

namespace {

// The coverage plane's pixels a rectangle (corners in either order) holds,
// clipped to the plane and the image; false when none.
bool CoverageBox(const Document& doc, float left, float top, float right, float bottom, int32_t& x0, int32_t& y0,
                 int32_t& x1, int32_t& y1) {
    SortPair(left, right);
    SortPair(top, bottom);
    const int32_t W = std::min(doc.BufferWidth, doc.FxBuffer.width());
    const int32_t H = std::min(doc.BufferHeight, doc.FxBuffer.height());
    x0 = std::max(floorInt(left), 0), x1 = std::min(floorInt(right), W - 1);
    y0 = std::max(floorInt(top), 0), y1 = std::min(floorInt(bottom), H - 1);
    return x0 <= x1 && y0 <= y1;
}

}  // namespace

void ClearFXbuffer(Document& doc, float left, float top, float right, float bottom) {
    int32_t x0, y0, x1, y1;
    if (CoverageBox(doc, left, top, right, bottom, x0, y0, x1, y1)) EmptyCoverage(doc, x0, y0, x1, y1);
}

void ForgetCoverageTiles(Document& doc, float left, float top, float right, float bottom) {
    int32_t x0, y0, x1, y1;
    if (!CoverageBox(doc, left, top, right, bottom, x0, y0, x1, y1)) return;
    TileMask& marks = doc.CoverageTiles;
    if (!marks.Fits(doc.FxBuffer.width(), doc.FxBuffer.height())) return;
    // The rows of a tile whose width (as far as it lies in the plane) the
    // rectangle holds have no coverage left.
    const int32_t fw = doc.FxBuffer.width();
    for (int32_t ty = y0 >> kTileShift; ty <= y1 >> kTileShift; ++ty) {
        const int32_t base = ty << kTileShift;
        const int32_t from = std::max(y0, base) - base, to = std::min(y1, base + kTileSize - 1) - base;
        for (int32_t tx = x0 >> kTileShift; tx <= x1 >> kTileShift; ++tx) {
            const int32_t tx0 = tx << kTileShift, tx1 = std::min(tx0 + kTileSize, fw) - 1;
            if (tx0 >= x0 && tx1 <= x1) marks.Unmark(tx, ty, from, to);
        }
    }
}

}  // namespace quillon
