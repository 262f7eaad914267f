/*
 * Saves rectangles of the three colour planes for undo and restores the latest one. Each record is
 * five items pushed onto UndoStack as blue, green, red, top and left, so PopUndo takes left off
 * first.
 */
#include "undo/undo.h"

#include <algorithm>
#include <cstring>

#include "state/numeric.h"
#include "view/display_surface.h"

namespace quillon {
namespace {

// Copies w bytes of each row, starting at (left, top); the caller keeps the rectangle inside src.
Plane CopyRect(const Plane& src, int32_t left, int32_t top, int32_t w, int32_t h) {
    Plane copy(w, h);
    for (int32_t i = 0; i < h; ++i) std::memcpy(copy.row(i), src.row(top + i) + left, size_t(w));
    return copy;
}

}  // namespace

void PushUndo(PaintState& st, float left, float top, float right, float bottom) {
    int32_t l = floorInt(left), t = floorInt(top);
    // Right and bottom are inclusive, so one is added to make them exclusive: left 2.4 and right
    // 5.7 give l 2 and r 6, which are columns 2 to 5.
    int32_t r = floorInt(double(right) + 1), b = floorInt(double(bottom) + 1);
    if (l > r) std::swap(l, r);
    if (t > b) std::swap(t, b);
    // Clip to the image, and to the image planes' own extents.
    const int32_t W = std::min({st.BufferWidth, st.ImageR.width(), st.ImageG.width(), st.ImageB.width()});
    const int32_t H = std::min({st.BufferHeight, st.ImageR.height(), st.ImageG.height(), st.ImageB.height()});
    // Clamping to [0, W] collapses a rectangle that lies wholly off the image to zero width, and
    // the next check drops it.
    l = ClampTo(l, 0, std::max(W, 0));
    r = ClampTo(r, 0, std::max(W, 0));
    t = ClampTo(t, 0, std::max(H, 0));
    b = ClampTo(b, 0, std::max(H, 0));
    if (l == r || t == b) return;

    // At most one record goes per push. With UndoLimit 3, the fourth push still keeps four
    // records, and each later push drops the oldest first, so the stack holds UndoLimit + 1
    // records.
    if (int64_t(st.UndoStack.size() / 5) > st.UndoLimit)
        for (int k = 0; k < 5 && !st.UndoStack.empty(); ++k) st.UndoStack.pop_front();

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
    const Plane red = std::get<Plane>(take());
    const Plane green = std::get<Plane>(take());
    const Plane blue = std::get<Plane>(take());

    // The red copy's bounds govern all three; pixels that no longer lie in
    // the image planes are skipped.
    for (int32_t i = 0; i < red.height(); ++i)
        for (int32_t j = 0; j < red.width(); ++j) {
            const int64_t x = int64_t(left) + j, y = int64_t(top) + i;
            // Only the overlap with the current planes is written back.
            if (!st.ImageR.contains(x, y) || !st.ImageG.contains(x, y) || !st.ImageB.contains(x, y))
                continue;
            st.ImageR(int32_t(x), int32_t(y)) = red(j, i);
            if (green.contains(j, i)) st.ImageG(int32_t(x), int32_t(y)) = green(j, i);
            if (blue.contains(j, i)) st.ImageB(int32_t(x), int32_t(y)) = blue(j, i);
        }
    // Refreshes the preview and redraws the whole image in the canvas, not just the restored
    // rectangle.
    CopyImageToPreview(st);
    BlitBuffers(st, st.ImageR, st.ImageG, st.ImageB, 0, 0, st.BufferWidth - 1, st.BufferHeight - 1);
}

void clearbuffer(PaintState& st) {
    // Sets the planes to white and zeroes FxBuffer; only the preview is refreshed, not the canvas.
    for (Plane* p : {&st.ImageR, &st.ImageG, &st.ImageB}) p->fill(255);
    st.FxBuffer.fill(0);
    CopyImageToPreview(st);
}

}  // namespace quillon
