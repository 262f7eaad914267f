// The GIMP host: serves one layer (drawable) of the image the plug-in was run
// on, takes the image sent back as one undo step in GIMP, and offers GIMP's
// active pattern as the paper texture.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/gimp/gimp_pixels.h"
#include "host/host.h"

namespace quillon {

class GimpHost : public Host {
public:
    explicit GimpHost(int32_t drawable) : drawable_(drawable) {}

    ImageSize Size() override;
    // The layer's pixels as they are now, read once in the layer's own
    // format (Get image sees GIMP's edits), and kept as the base of the next
    // send. After ReadLayer, the first take takes what it read.
    RgbPlanes TakeImage() override;
    // Reads the layer now, for the next take: what it holds is known (its
    // key) before the session starts, without reading it twice.
    void ReadLayer();
    // What the layer holds, as far as this host knows: the hex XXH3-128 of
    // its width, height, Babl format and bytes as last read, or as they are
    // after the last send (read back when it wrote). Empty before a read.
    const std::string& LayerKey() const { return layerKey_; }
    // GIMP's active pattern as grey levels; without one, the built-in grain.
    Plane Paper() override;
    // Writes into the layer, within the selection and as one undo step,
    // only the pixels the planes changed since the image was taken or last
    // sent, in the layer's own format; alpha and every other pixel stay as
    // they are, bit for bit. Pixels GIMP changed meanwhile are asked about
    // (kept without a question). Nothing to write: no undo step, and the
    // image stays clean.
    void PutImage(const Plane& r, const Plane& g, const Plane& b, const OverwriteQuestion& overwrite) override;
    HostNames Names() const override { return {"GIMP", "GIMP"}; }
    // The image window of the display the plug-in was run from, as GIMP's
    // own plug-in dialogs belong to it; 0 when run without one.
    uint64_t ParentWindow() override;
    // The layer's alpha and the selection's coverage of it, as taken.
    const ImageCover* Cover() const override { return cover_.empty() ? nullptr : &cover_; }
    // GIMP's foreground colour.
    std::optional<std::array<uint8_t, 3>> PaintColour() override;

    // How many times an image was merged into the layer.
    int saves() const { return saves_; }

    // While muted (a journal's events replayed for what they set, up to an
    // exchange with GIMP already made), a take gives the image last taken or
    // sent, and a send writes nothing: the layer is neither read nor
    // changed.
    void SetMuted(bool muted) { muted_ = muted; }

private:
    void CheckLayer(const char* what) const;
    // False when nothing was written.
    bool WriteBack(const Plane& r, const Plane& g, const Plane& b, const OverwriteQuestion& overwrite);
    void KeepSettled(const SendPlan& plan, std::vector<uint8_t>& now, const void* format);
    // The selection's coverage of each of the layer's pixels; empty without a selection.
    std::vector<float> SelectionMask(int32_t width, int32_t height) const;
    // The alpha and selection planes of what was just taken.
    void TakeCover(const std::vector<uint8_t>& taken, const void* format, bool grey, int32_t width, int32_t height);

    // What the layer holds now, in FORMAT: its key.
    void KeyLayer(const std::vector<uint8_t>& bytes, const void* format, int32_t width, int32_t height);

    int32_t drawable_;
    int saves_ = 0;
    bool muted_ = false;
    std::string layerKey_;
    // A read made by ReadLayer that no take has taken yet.
    bool readAhead_ = false;
    std::vector<uint8_t> read_;
    const void* readFormat_ = nullptr;
    int32_t readWidth_ = 0, readHeight_ = 0;
    // What Quillon last took from or sent to the layer: its bytes in the
    // layer's format (a Babl format), and the 8-bit colour the planes had
    // for them.
    std::vector<uint8_t> base_;
    const void* baseFormat_ = nullptr;
    Plane baseR_, baseG_, baseB_;
    ImageCover cover_;
};

}  // namespace quillon
