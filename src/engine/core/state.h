// The engine's state in named parts. Each routine takes the parts it reads
// and writes; the stroke path, which uses them all, takes the whole record
// (PaintState, which gathers them). Field names, widths and initial values
// are the program's own and appear as they are in the state dump.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <utility>
#include <variant>
#include <vector>

#include "engine/core/coverage_changes.h"
#include "engine/core/plane.h"
#include "engine/core/tiles.h"

namespace quillon {

using Bool16 = int16_t;  // -1 true, 0 false
constexpr Bool16 kTrue = -1;
constexpr Bool16 kFalse = 0;

// One channel of an undo record that saved only some tiles of its box: each
// tile's part inside the box (left, top, width, height in image pixels),
// and the row of `bytes` that holds its tile, each pixel where it lies in
// the tile (row by row, kTileSize bytes a row). Parts of one tile share a
// row, so that its rows can be copied in as a stroke marks them.
struct TileCopy {
    struct Spot {
        int32_t left, top, width, height;
    };
    std::vector<Spot> spots;
    std::vector<int32_t> tileRows;  // the row of `bytes` of each spot's tile
    Plane bytes;                 // kTileSize * kTileSize wide, a row per tile

    // Spot i's saved pixels of image row y, from its left edge on.
    uint8_t* At(size_t i, int32_t y) { return bytes.row(tileRows[i]) + Offset(spots[i], y); }
    const uint8_t* At(size_t i, int32_t y) const { return std::as_const(bytes).row(tileRows[i]) + Offset(spots[i], y); }
    static size_t Offset(const Spot& s, int32_t y) {
        return size_t(y & (kTileSize - 1)) * size_t(kTileSize) + size_t(s.left & (kTileSize - 1));
    }
};

// One item of the undo list: a saved byte array (the box whole, or its
// tiles) or a coordinate.
using UndoItem = std::variant<Plane, int32_t, TileCopy>;

// Slots 0..10000 of the stroke ring.
constexpr int32_t kStrokeSlots = 10001;
using StrokePoint = std::array<float, 3>;  // x, y (image pixels), pressure

// The picture being painted: the committed planes, the preview of the
// stroke in progress, its coverage, the paper it is painted through, and
// the undo records.
struct Document {
    // A push drops the oldest record first when the stack holds more than
    // UndoLimit records, so UndoLimit + 1 are kept.
    int32_t UndoLimit = 0;
    std::deque<UndoItem> UndoStack;
    // What undos replaced, in records like UndoStack's, newest last: redo
    // puts them back. Never more than the undos since the last push.
    std::deque<UndoItem> RedoStack;
    // Arrays of dropped and undone records, kept for the next push: saving
    // a stroke's rectangle then costs no allocation and no fresh pages.
    std::vector<Plane> UndoSpares;
    // Room for the next stroke's tile record (red, green, blue), made ready
    // a few pages at each move (PrepareUndoRoom): where a page's first write
    // costs microseconds, a long stroke's release would pay for them all at
    // once. `ready` bytes of each are written once already.
    struct RecordRoom {
        Plane planes[3];
        size_t ready = 0;
        // The image's rows of the tiles marked so far, copied in between
        // the stroke's events (the image does not change during a stroke),
        // so that the release copies only what the last ones marked. Each
        // tile a row of the planes (slotOf, -1 for none yet, in the order
        // they came); `saved` the rows of each copied in. They hold while
        // the image is the one they were copied from: at `revision`, in
        // the same planes.
        TileMask saved;
        std::vector<int32_t> slotOf;
        int32_t slotCount = 0;
        std::vector<uint32_t> waiting;  // tiles that may have rows to copy
        uint64_t revision = 0;
        const uint8_t* from[3] = {};
        bool holds = false;
    } UndoRoom;
    Plane PaperTexture;
    int32_t PaperWidth = 0;
    int32_t PaperHeight = 0;
    Plane ImageR;
    Plane ImageG;
    Plane ImageB;
    Plane FxBuffer;
    Plane PreviewR;
    Plane PreviewG;
    Plane PreviewB;
    // Tiles of FxBuffer where the brush may have left coverage: a stroke's
    // commit and its undo record look nowhere else.
    TileMask CoverageTiles;
    // Where the stroke's coverage grew since the preview last showed it.
    CoverageChanges UnshownCoverage;
    // Tiles where the preview may differ from the image (a stroke shown
    // there, or an image written without its preview); the preview equals
    // the image everywhere else.
    TileMask PreviewTiles;
    int32_t BufferWidth = 0;
    int32_t BufferHeight = 0;
    // Counts the changes of the image planes (a commit that wrote a pixel,
    // an undo, a clear, an image taken): the host has the painting when it
    // got it at this count.
    uint64_t ImageRevision = 0;
};

// The brush: the tool window's settings, the preset's curve, blend mode and
// relief, the paint colour, and the lookup tables built at startup.
struct BrushSettings {
    Plane CurveTable;     // (level 0..255, curve - 1)
    ByteCube BlendTable;  // (paint, image, mode - 1)
    float BrushSize = 0;
    float BrushOpacity = 0;
    float PressAmount = 0;
    float StepAmount = 0;
    float PaintR = 0;
    float PaintG = 0;
    float PaintB = 0;
    int32_t BrushCurve = 0;
    int32_t PaperAmount = 0;
    int32_t BrushRelief = 0;
    int32_t BlendMode = 0;
};

// The stroke in progress: its ring of points, the last sample, the dab
// spacing carried between lines, the dirty rectangle, and the press that
// started it (or a view drag).
struct StrokeState {
    std::vector<StrokePoint> StrokePoints;  // empty until the canvas window loads
    int32_t PointCount = 0;
    float LastPointX = 0;
    float LastPointY = 0;
    float LastPressure = 0;
    float DabDistance = 0;
    Bool16 Stroking = kFalse;
    float DownX = 0;
    float DownY = 0;
    float DirtyRight = 0;
    float DirtyBottom = 0;
    float DirtyLeft = 0;
    float DirtyTop = 0;
    float DownZoom = 0;
    float DownOffsetX = 0;
    float DownOffsetY = 0;
};

// Where the image lies in the canvas window.
struct ViewState {
    float Zoom = 0;
    int32_t ViewOffsetX = 0;
    int32_t ViewOffsetY = 0;
};

// The pen tablet's latest word: position, pressure, altitude.
struct PenState {
    Bool16 TabletReady = kFalse;
    Bool16 PenInProximity = kFalse;
    float PenX = 0;
    float PenY = 0;
    float PenPressure = 0;
    float PenAltitude = 0;
    int32_t TabletExtX = 0;
    int32_t TabletExtY = 0;
};

// Copies the three image planes whole into the preview planes. A large
// picture's preview shares the image's pages until they are painted.
void CopyImageToPreview(Document& doc);

}  // namespace quillon
