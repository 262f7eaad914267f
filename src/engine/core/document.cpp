#include "engine/core/state.h"

#include <algorithm>
#include <limits>

namespace quillon {

void CopyImageToPreview(Document& doc) {
    // Strokes write the preview a little at a time, so its pages should be
    // its own before the first stroke. A large picture's image shares its
    // pages (see WorthSharing); its preview shares them too at first, and
    // CopyPreviewPages gives it pages of its own while the program is idle,
    // so that opening it does not wait for them. Any other preview is a
    // private copy at once.
    const Plane* image[3] = {&doc.ImageR, &doc.ImageG, &doc.ImageB};
    Plane* preview[3] = {&doc.PreviewR, &doc.PreviewG, &doc.PreviewB};
    bool later = true;
    for (int ch = 0; ch < 3; ++ch) later = later && WorthSharing(image[ch]->width(), image[ch]->height());
    for (int ch = 0; ch < 3; ++ch) {
        if (later)
            *preview[ch] = *image[ch];
        else
            preview[ch]->CopyPrivately(*image[ch]);
    }
    doc.PreviewPagesOwned = later ? 0 : std::numeric_limits<size_t>::max();
    doc.PreviewTiles.Reset(doc.BufferWidth, doc.BufferHeight);
}

bool CopyPreviewPages(Document& doc, size_t bytes) {
    Plane* preview[3] = {&doc.PreviewR, &doc.PreviewG, &doc.PreviewB};
    size_t end = 0;
    for (Plane* p : preview) end = std::max(end, size_t(p->width()) * size_t(p->height()));
    if (doc.PreviewPagesOwned >= end) return true;
    const size_t to = doc.PreviewPagesOwned + std::max<size_t>(bytes / 3, 1);
    for (Plane* p : preview) p->OwnPages(doc.PreviewPagesOwned, to);
    doc.PreviewPagesOwned = std::min(to, end);
    return doc.PreviewPagesOwned >= end;
}

}  // namespace quillon
