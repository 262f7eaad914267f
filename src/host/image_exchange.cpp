#include "host/image_exchange.h"

#include "host/host.h"
#include "engine/core/numeric.h"
#include "engine/startup.h"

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
    if (const std::string why = TakeImage(st, std::move(r), std::move(g), std::move(b)); !why.empty())
        return "Can't get the image from Project Tarnwick because " + why + ". The current image is kept.";
    return {};
}

void SendImageToHost(PaintState& st) {
    if (!st.Host) throw HostError("there is no host");
    st.Host->Tarn_SaveUndo();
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
