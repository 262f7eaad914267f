/*
 * Runs the three exchanges with the host, each through a TarnLink made for that call, so no plane
 * or paper from an earlier exchange is reused. Taking the image turns host failures and
 * TakeImage's refusal into a message in `problem`, never an exception; sending and fetching paper
 * let HostError reach the caller.
 */
#include "host/image_exchange.h"

#include "engine/core/numeric.h"
#include "engine/startup.h"
#include "host/tarn_link.h"

namespace quillon {

ChangedRect GetImageFromHost(Host& host, Document& doc, std::string* problem) {
    TarnLink link(host);
    Plane r, g, b;
    try {
        r = link.Tarn_GetRBuffer();
        g = link.Tarn_GetGBuffer();
        b = link.Tarn_GetBBuffer();
    } catch (const HostError& e) {
        *problem = "Can't get the image from " + host.Names().full + ": " + e.what();
        return {};
    }
    std::string why;
    // TakeImage tells a refusal by filling `why`; an empty `why` means the planes were accepted.
    const ChangedRect taken = TakeImage(doc, std::move(r), std::move(g), std::move(b), &why);
    if (!why.empty())
        *problem = "Can't get the image from " + host.Names().full + " because " + why + ". The current image is kept.";
    return taken;
}

void SendImageToHost(Host& host, const Document& doc, const OverwriteQuestion& overwrite) {
    TarnLink link(host);
    // SaveUndo drops any planes set earlier on the link, so Refresh sends only these three, as one
    // put.
    link.Tarn_SaveUndo();
    link.Tarn_SetRbuffer(doc.ImageR);
    link.Tarn_SetGbuffer(doc.ImageG);
    link.Tarn_SetBbuffer(doc.ImageB);
    link.tarn_Refresh(overwrite);
}

void GetPaperFromHost(Host& host, Document& doc) {
    TarnLink link(host);
    doc.PaperWidth = nearest(link.Tarn_GetPaperWidth());
    doc.PaperHeight = nearest(link.tarn_GetPaperHeight());
    doc.PaperTexture = link.Tarn_GetPaper();
}

}  // namespace quillon
