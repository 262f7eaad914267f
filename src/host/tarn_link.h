// The host's operations by their own names, as the program calls them: at
// startup the paper's width, height and texture, the image's width and
// height, then its red, green and blue planes; to send the image back,
// SaveUndo, the three planes and Refresh. Each step is served by the seam
// (host/host.h): the paper fetched once serves its three questions, the
// image taken once its three planes, and the planes sent go back as one
// undo step at Refresh.
#pragma once

#include <optional>
#include <string>

#include "host/host.h"

namespace quillon {

class TarnLink {
public:
    explicit TarnLink(Host& host) : host_(host) {}

    double Tarn_BufferWidth();
    double Tarn_BufferHeight();
    Plane Tarn_GetRBuffer();
    Plane Tarn_GetGBuffer();
    Plane Tarn_GetBBuffer();
    double Tarn_GetPaperWidth();
    double tarn_GetPaperHeight();
    Plane Tarn_GetPaper();
    void Tarn_SaveUndo();
    void Tarn_SetRbuffer(const Plane& plane);
    void Tarn_SetGbuffer(const Plane& plane);
    void Tarn_SetBbuffer(const Plane& plane);
    // Puts the three planes set since SaveUndo back as one undo step; with
    // fewer than three, nothing goes back. The host asks OVERWRITE before
    // painting over its own changes.
    void tarn_Refresh(const OverwriteQuestion& overwrite = {});
    // Throws HostError when the host offers no wallpaper.
    std::string Tarn_WallpaperFilename();

private:
    const Plane& Paper();
    Plane TakePlane(int channel);

    Host& host_;
    std::optional<Plane> paper_;
    std::optional<RgbPlanes> image_;
    bool taken_[3] = {false, false, false};
    // The planes set since SaveUndo: the caller's own, which outlive the
    // link (it lives for one exchange).
    const Plane* sent_[3] = {nullptr, nullptr, nullptr};
};

}  // namespace quillon
