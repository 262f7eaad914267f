// The GIMP host: serves one layer (drawable) of the image the plug-in was run
// on, takes the image sent back as one undo step in GIMP, and offers GIMP's
// active pattern as the paper texture.
#pragma once

#include <cstdint>

#include "host/host.h"

namespace quillon {

class GimpHost : public Host {
public:
    explicit GimpHost(int32_t drawable) : drawable_(drawable) {}

    ImageSize Size() override;
    // The layer's pixels as they are now, read once: Get image sees GIMP's
    // edits.
    RgbPlanes TakeImage() override;
    // GIMP's active pattern as grey levels; without one, the built-in grain.
    Plane Paper() override;
    // Merges the planes into the layer, within the selection, as one undo
    // step; alpha stays as it was.
    void PutImage(const Plane& r, const Plane& g, const Plane& b) override;

    // How many times an image was merged into the layer.
    int saves() const { return saves_; }

private:
    void CheckLayer(const char* what) const;
    void WriteBack(const Plane& r, const Plane& g, const Plane& b);

    int32_t drawable_;
    int saves_ = 0;
};

}  // namespace quillon
