/*
 * Serves the host's named operations from the Host seam, caching within one link: one taken image
 * serves one read of each plane, one fetched paper serves its width, height and texture, and
 * planes set after SaveUndo are held as pointers until Refresh puts them in one PutImage. Sizes
 * are asked of the host on every call.
 */
#include "host/tarn_link.h"

#include <utility>

namespace quillon {

double TarnLink::Tarn_BufferWidth() { return host_.Size().width; }
double TarnLink::Tarn_BufferHeight() { return host_.Size().height; }

// The first request, or a second request for a channel already given, takes a fresh image and
// clears all three flags: R, G, B, then R again calls TakeImage twice.
Plane TarnLink::TakePlane(int channel) {
    // A plane asked for again comes from the image as it is now.
    if (!image_ || taken_[channel]) {
        image_ = host_.TakeImage();
        taken_[0] = taken_[1] = taken_[2] = false;
    }
    taken_[channel] = true;
    Plane& plane = channel == 0 ? image_->r : channel == 1 ? image_->g : image_->b;
    // Moving leaves the cached plane empty, which is why it can't be given twice.
    return std::move(plane);
}

Plane TarnLink::Tarn_GetRBuffer() { return TakePlane(0); }
Plane TarnLink::Tarn_GetGBuffer() { return TakePlane(1); }
Plane TarnLink::Tarn_GetBBuffer() { return TakePlane(2); }

const Plane& TarnLink::Paper() {
    if (!paper_) paper_ = host_.Paper();
    return *paper_;
}

double TarnLink::Tarn_GetPaperWidth() { return Paper().width(); }
double TarnLink::tarn_GetPaperHeight() { return Paper().height(); }

Plane TarnLink::Tarn_GetPaper() {
    Paper();
    Plane paper = std::move(*paper_);
    // Once the texture is handed over, the next width, height or texture asks the host again.
    paper_.reset();
    return paper;
}

// Only forgets pending planes; the undo step itself comes from the host's PutImage.
void TarnLink::Tarn_SaveUndo() { sent_[0] = sent_[1] = sent_[2] = nullptr; }
void TarnLink::Tarn_SetRbuffer(const Plane& plane) { sent_[0] = &plane; }
void TarnLink::Tarn_SetGbuffer(const Plane& plane) { sent_[1] = &plane; }
void TarnLink::Tarn_SetBbuffer(const Plane& plane) { sent_[2] = &plane; }

void TarnLink::tarn_Refresh(const OverwriteQuestion& overwrite) {
    // With a plane missing, nothing is sent and what was set stays pending.
    if (!sent_[0] || !sent_[1] || !sent_[2]) return;
    const Plane *r = sent_[0], *g = sent_[1], *b = sent_[2];
    // Cleared before the put, so a PutImage that throws leaves nothing pending for a later
    // Refresh.
    sent_[0] = sent_[1] = sent_[2] = nullptr;
    host_.PutImage(*r, *g, *b, overwrite);
}

std::string TarnLink::Tarn_WallpaperFilename() {
    std::string file = host_.Wallpaper();
    if (file.empty()) throw HostError("the host offers no wallpaper");
    return file;
}

}  // namespace quillon
