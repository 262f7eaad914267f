/*
 * Moves the image and the paper between PaintState and the host. GetImageFromHost reports failure
 * as a message and returns an empty string on success. It replaces the image only after all three
 * planes have arrived and match BufferWidth x BufferHeight. The other two functions throw
 * HostError instead.
 */
#include "state/image_exchange.h"

#include "platform/host.h"
#include "state/numeric.h"
#include "undo/undo.h"

namespace quillon {

std::string GetImageFromHost(PaintState& st) {
    if (!st.Host) return "There is no host to take the image from.";
    Plane r, g, b;
    try {
        r = st.Host->Tarn_GetRBuffer();
        g = st.Host->Tarn_GetGBuffer();
        b = st.Host->Tarn_GetBBuffer();
    } catch (const HostError& e) {
        return std::string("Can't get the image from Project Tarnwick: ") + e.what();
    }
    // A size mismatch leaves the image, undo and preview untouched.
    for (const Plane* p : {&r, &g, &b})
        if (p->width() != st.BufferWidth || p->height() != st.BufferHeight)
            return "Can't get the image from Project Tarnwick because its size has changed (" +
                   std::to_string(p->width()) + " x " + std::to_string(p->height()) + " instead of " +
                   std::to_string(st.BufferWidth) + " x " + std::to_string(st.BufferHeight) +
                   "). The current image is kept.";
    // The undo covering the whole buffer is pushed only after every check has passed, just before
    // the planes are replaced.
    PushUndo(st, 0, 0, float(st.BufferWidth - 1), float(st.BufferHeight - 1));
    st.ImageR = std::move(r);
    st.ImageG = std::move(g);
    st.ImageB = std::move(b);
    CopyImageToPreview(st);
    return {};
}

void SendImageToHost(PaintState& st) {
    if (!st.Host) throw HostError("there is no host");
    st.Host->Tarn_SaveUndo();
    // Order matters: the host saves its undo first, takes the three planes, and adopts them on
    // tarn_Refresh.
    st.Host->Tarn_SetRbuffer(st.ImageR);
    st.Host->Tarn_SetGbuffer(st.ImageG);
    st.Host->Tarn_SetBbuffer(st.ImageB);
    st.Host->tarn_Refresh();
}

void GetPaperFromHost(PaintState& st) {
    if (!st.Host) throw HostError("there is no host");
    st.PaperWidth = nearest(st.Host->Tarn_GetPaperWidth());
    st.PaperHeight = nearest(st.Host->tarn_GetPaperHeight());
    st.PaperTexture = st.Host->Tarn_GetPaper();
}

}  // namespace quillon
