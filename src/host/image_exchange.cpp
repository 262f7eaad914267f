#include "host/image_exchange.h"

#include "engine/core/numeric.h"
#include "engine/startup.h"

namespace quillon {

ChangedRect GetImageFromHost(Host& host, Document& doc, std::string* problem) {
    Plane r, g, b;
    try {
        r = host.Tarn_GetRBuffer();
        g = host.Tarn_GetGBuffer();
        b = host.Tarn_GetBBuffer();
    } catch (const HostError& e) {
        *problem = std::string("Can't get the image from Project Tarnwick: ") + e.what();
        return {};
    }
    std::string why;
    const ChangedRect taken = TakeImage(doc, std::move(r), std::move(g), std::move(b), &why);
    if (!why.empty())
        *problem = "Can't get the image from Project Tarnwick because " + why + ". The current image is kept.";
    return taken;
}

void SendImageToHost(Host& host, Document& doc) {
    host.Tarn_SaveUndo();
    host.Tarn_SetRbuffer(doc.ImageR);
    host.Tarn_SetGbuffer(doc.ImageG);
    host.Tarn_SetBbuffer(doc.ImageB);
    host.tarn_Refresh();
}

void GetPaperFromHost(Host& host, Document& doc) {
    doc.PaperWidth = nearest(host.Tarn_GetPaperWidth());
    doc.PaperHeight = nearest(host.tarn_GetPaperHeight());
    doc.PaperTexture = host.Tarn_GetPaper();
}

}  // namespace quillon
