// The one program-wide state record. Every window, handler and routine reads
// and writes these fields directly; the field order and widths are fixed.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "engine/render/surface_memory.h"
#include "engine/core/plane.h"

namespace quillon {

class Host;

using Bool16 = int16_t;  // -1 true, 0 false
constexpr Bool16 kTrue = -1;
constexpr Bool16 kFalse = 0;

// One item of the undo list: a saved byte array or a coordinate.
using UndoItem = std::variant<Plane, int32_t>;

// Slots 0..10000 of the stroke ring.
constexpr int32_t kStrokeSlots = 10001;
using StrokePoint = std::array<float, 3>;  // x, y (image pixels), pressure

struct PaintState {
    int32_t CurHue = 0;
    int32_t CurSat = 0;
    int32_t CurVal = 0;
    Bool16 PickMode = kFalse;
    int32_t UndoLimit = 0;
    std::deque<UndoItem> UndoStack;
    Plane CurveTable;    // (level 0..255, curve - 1)
    ByteCube BlendTable; // (paint, image, mode - 1)
    Plane PaperTexture;
    int32_t PaperWidth = 0;
    int32_t PaperHeight = 0;
    std::string AppTitle;
    std::vector<StrokePoint> StrokePoints;  // empty until the canvas window loads
    Plane ImageR;
    Plane ImageG;
    Plane ImageB;
    Plane FxBuffer;
    Plane PreviewR;
    Plane PreviewG;
    Plane PreviewB;
    // How far (in bytes of each preview plane) the preview has pages of its
    // own; see CopyPreviewPages.
    size_t PreviewPagesOwned = 0;
    float Zoom = 0;
    int32_t ViewOffsetX = 0;
    int32_t ViewOffsetY = 0;
    int32_t PointCount = 0;
    int32_t BufferWidth = 0;
    int32_t BufferHeight = 0;
    float LastPointX = 0;
    float LastPointY = 0;
    float LastPressure = 0;
    float BrushSize = 0;
    float BrushOpacity = 0;
    float PressAmount = 0;
    float StepAmount = 0;
    float DabDistance = 0;
    float PaintR = 0;
    float PaintG = 0;
    float PaintB = 0;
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
    Bool16 TabletReady = kFalse;
    Bool16 PenInProximity = kFalse;
    float PenX = 0;
    float PenY = 0;
    float PenPressure = 0;
    float PenAltitude = 0;
    int32_t TabletExtX = 0;
    int32_t TabletExtY = 0;
    std::shared_ptr<quillon::Host> Host;
    int32_t BrushCurve = 0;
    int32_t PaperAmount = 0;
    int32_t BrushRelief = 0;
    int32_t BlendMode = 0;
    uint8_t* DibBits = nullptr;
    BitmapInfo DibHeader;
    std::unique_ptr<DibSection> DibBitmap;
    std::unique_ptr<MemoryDC> DibDC;
};

// Gives the image, coverage and preview planes new zero-filled arrays of
// BufferWidth x BufferHeight, in the order ImageR, ImageG, ImageB, FxBuffer,
// PreviewR, PreviewG, PreviewB.
void AllocatePlanes(PaintState& st);

// Copies the three image planes whole into the preview planes. A large
// picture's preview may share the image's pages until CopyPreviewPages has
// given it its own.
void CopyImageToPreview(PaintState& st);

// Gives the preview pages of its own for about `bytes` more of it; true
// when all of it has them. For idle time: a stroke would otherwise copy
// each page as it first paints there.
bool CopyPreviewPages(PaintState& st, size_t bytes);

}  // namespace quillon
