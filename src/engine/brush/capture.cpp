#include "engine/brush/capture.h"

#include "engine/brush/dab.h"
#include "engine/brush/spline.h"
#include "engine/composite/compositing.h"
#include "engine/core/numeric.h"
#include "engine/undo/undo.h"

#include <algorithm>
#include <cmath>

namespace quillon {

void WindowToImage(const ViewState& view, float x, float y, float& ix, float& iy) {
    ix = float(double(x / view.Zoom) - double(view.ViewOffsetX) / double(view.Zoom));
    iy = float(double(y / view.Zoom) - double(view.ViewOffsetY) / double(view.Zoom));
}

void GrowDirtyRect(PaintState& st, float ix, float iy) {
    if (ix + st.BrushSize > st.DirtyRight) st.DirtyRight = ix + st.BrushSize;
    if (ix - st.BrushSize < st.DirtyLeft) st.DirtyLeft = ix - st.BrushSize;
    if (iy + st.BrushSize > st.DirtyBottom) st.DirtyBottom = iy + st.BrushSize;
    if (iy - st.BrushSize < st.DirtyTop) st.DirtyTop = iy - st.BrushSize;
}

void PanView(PaintState& st, float x, float y) {
    st.ViewOffsetX = ViewOffset(double(x) + st.DownOffsetX - st.DownX);
    st.ViewOffsetY = ViewOffset(double(y) + st.DownOffsetY - st.DownY);
}

void StartStroke(PaintState& st, float ix, float iy) {
    if (st.StrokePoints.size() < size_t(kStrokeSlots)) st.StrokePoints.assign(kStrokeSlots, {});
    st.PointCount = 0;
    st.DirtyLeft = ix - st.BrushSize;
    st.DirtyTop = iy - st.BrushSize;
    st.DirtyRight = ix + st.BrushSize;
    st.DirtyBottom = iy + st.BrushSize;
    st.LastPointX = ix;
    st.LastPointY = iy;
    st.StrokePoints[0] = {ix, iy, st.PenPressure};
    st.LastPressure = st.PenPressure;
    PrepareStrokeStart(st, ix, iy, st.BrushSize + 2.0f);
    ForgetSavedRows(st);
    // The preview is composited again where this stroke's dabs raise the
    // coverage, and where coverage may be left from before (a marked tile).
    const int32_t w = st.FxBuffer.width(), h = st.FxBuffer.height();
    const bool known = st.CoverageTiles.Fits(w, h);
    st.UnshownCoverage.Start(h, known);
    if (!known) return;
    ForEachMarkedRun(&st.CoverageTiles, w, h, 0, 0, w - 1, h - 1, [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
        for (int32_t y = y0; y <= y1; ++y) st.UnshownCoverage.Note(y, x0, x1);
    });
}

ChangedRect CapturePoint(PaintState& st, float ix, float iy, int16_t buttons) {
    if (st.StrokePoints.size() < size_t(kStrokeSlots)) st.StrokePoints.assign(kStrokeSlots, {});
    st.PointCount = st.PointCount + 1;
    if (st.PointCount > kStrokeSlots - 1) st.PointCount = 0;
    st.StrokePoints[size_t(st.PointCount)] = {ix, iy, st.PenPressure};
    if (buttons != 0 && st.PointCount >= 3) return DrawBrush(st, ix, iy);
    return {};
}

ChangedRect DrawTap(PaintState& st) {
    const StrokePoint& press = st.StrokePoints[0];
    const float radius = st.BrushSize * press[2];
    if (!std::isfinite(press[0]) || !std::isfinite(press[1]) || !std::isfinite(radius)) return {};
    const int32_t w = st.FxBuffer.width(), h = st.FxBuffer.height();
    AAcpen(st.cpu, st.FxBuffer.data(), press[0], press[1], radius, 255.0f, st.PressAmount / 255.0f, w, h,
           &st.UnshownCoverage);
    // The commit and the undo record look only at the tiles marked, as for
    // the walk's dabs.
    if (!st.CoverageTiles.Fits(w, h)) {
        st.CoverageTiles.Reset(w, h);
        st.CoverageTiles.MarkAll();
    }
    const double reach = std::max(double(radius), 0.0) + 1.0;
    st.CoverageTiles.Mark(press[0] - reach, press[1] - reach, press[0] + reach, press[1] + reach);
    return RenderSegment(st, kRenderPreview, press[0], press[1], press[0], press[1]);
}

ChangedRect CommitStroke(PaintState& st, float ix, float iy) {
    CapturePoint(st, ix, iy, 0);
    // Fewer than four points never reach the spline: every touch still
    // leaves its mark.
    const ChangedRect shown = st.PointCount < 3 ? DrawTap(st) : DrawBrush(st, ix, iy);
    st.Stroking = kFalse;
    GrowDirtyRect(st, ix, iy);
    st.DirtyLeft -= 0.5f;
    st.DirtyTop -= 0.5f;
    st.DirtyRight += 0.5f;
    st.DirtyBottom += 0.5f;
    // The coverage lies in the marked tiles: the record, the commit and the
    // clearing touch those alone, whatever the size of the dirty box.
    PushUndo(st, st.DirtyLeft, st.DirtyTop, st.DirtyRight, st.DirtyBottom, st.CoverageTiles);
    // Each row of a large picture's planes lies on a page of its own, and a
    // page met again in a second pass is as slow to find as the first time:
    // the commit empties the coverage as it goes.
    RenderSegment(st, kRenderCommit | kRenderClearCoverage, st.DirtyLeft, st.DirtyTop, st.DirtyRight,
                  st.DirtyBottom, &st.CoverageTiles);
    ForgetCoverageTiles(st, st.DirtyLeft, st.DirtyTop, st.DirtyRight, st.DirtyBottom);
    return shown;
}

}  // namespace quillon
