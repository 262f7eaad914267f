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

    double Tarn_BufferWidth() override;
    double Tarn_BufferHeight() override;
    Plane Tarn_GetRBuffer() override;
    Plane Tarn_GetGBuffer() override;
    Plane Tarn_GetBBuffer() override;
    double Tarn_GetPaperWidth() override;
    double tarn_GetPaperHeight() override;
    Plane Tarn_GetPaper() override;
    void Tarn_SendFormObject(HostWindow*& form, int16_t& zero) override;
    void Tarn_SaveUndo() override;
    void Tarn_SetRbuffer(Plane& plane) override;
    void Tarn_SetGbuffer(Plane& plane) override;
    void Tarn_SetBbuffer(Plane& plane) override;
    void tarn_Refresh() override;
    std::string Tarn_WallpaperFilename() override;

    // How many times an image was merged into the layer.
    int saves() const { return saves_; }

private:
    void CheckLayer(const char* operation) const;
    Plane Channel(int channel, const char* operation) const;
    Plane Paper() const;
    void WriteBack(const Plane& r, const Plane& g, const Plane& b, bool undo);

    int32_t drawable_;
    Plane sentR_, sentG_, sentB_;
    bool undoAsked_ = false;
    int saves_ = 0;
};

}  // namespace quillon
