// The built-in host: serves a picture file as its current image, a paper
// texture, and writes the image it is sent back to a file.
#pragma once

#include <QString>

#include "platform/host.h"

namespace quillon {

struct FileHostOptions {
    QString image;      // empty: a white 640 x 480 image
    QString paper;      // empty: the built-in paper grain
    QString wallpaper;  // empty: Tarn_WallpaperFilename fails
    QString output;     // where sent images are written; empty: nowhere
};

class FileHost : public Host {
public:
    // Throws HostError naming the file and the reason when a file can't be read.
    explicit FileHost(const FileHostOptions& options);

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

    // As if the picture were edited in the host (its size may change).
    void LoadImage(const QString& file);
    void LoadPaper(const QString& file);
    // While failing, every host operation throws.
    void SetFailing(bool failing) { failing_ = failing; }

    int32_t width() const { return r_.width(); }
    int32_t height() const { return r_.height(); }
    int saves() const { return saves_; }
    bool hasUndo() const { return !undoR_.empty(); }

    // A tileable paper grain: fine fibres over a soft cloud, mostly light.
    static Plane MakePaperGrain(int32_t width, int32_t height);

private:
    void Check(const char* operation) const;

    FileHostOptions options_;
    Plane r_, g_, b_;
    Plane undoR_, undoG_, undoB_;
    Plane sentR_, sentG_, sentB_;
    Plane paper_;
    bool failing_ = false;
    int saves_ = 0;
};

// Registers the file host under the host's class name with these options.
void RegisterFileHost(const FileHostOptions& options);

}  // namespace quillon
