#include "engine/core/state.h"

namespace quillon {

void CopyImageToPreview(Document& doc) {
    // A large picture's image shares its pages (see WorthSharing), and so
    // does its preview: a page of it becomes its own only where a stroke
    // paints, so memory grows with what is painted, not with the picture.
    // Any other preview is a private copy at once, so that its strokes
    // never wait on page copies.
    const Plane* image[3] = {&doc.ImageR, &doc.ImageG, &doc.ImageB};
    Plane* preview[3] = {&doc.PreviewR, &doc.PreviewG, &doc.PreviewB};
    bool share = true;
    for (int ch = 0; ch < 3; ++ch) share = share && WorthSharing(image[ch]->width(), image[ch]->height());
    for (int ch = 0; ch < 3; ++ch) {
        if (share)
            *preview[ch] = *image[ch];
        else
            preview[ch]->CopyPrivately(*image[ch]);
    }
    doc.PreviewTiles.Reset(doc.BufferWidth, doc.BufferHeight);
}

}  // namespace quillon
