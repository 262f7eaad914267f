// The built-in host: serves a picture file as its current image, a paper
// texture, and writes the image it is sent back to a file. The file keeps
// its format, its alpha channel and, where nothing was painted, its depth.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include "host/host.h"

namespace quillon {

struct FileHostOptions {
    QString image;      // empty: a white 640 x 480 image
    QString paper;      // empty: the built-in paper grain
    QString wallpaper;  // empty: Tarn_WallpaperFilename fails
    QString output;     // where sent images are written; empty: nowhere
};

class FileHost : public Host {
public:
    // Throws HostError naming the file and the reason when a file can't be
    // read, or when a separate output file could never be written.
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
    // What the user should be told about the picture: that it can't be
    // written back, or that writing it back widened its depth. Taken once.
    QStringList TakeNotes();
    bool hasUndo() const { return !undoR_.empty(); }

private:
    void Check(const char* operation) const;
    void ChooseOutputFormat();
    QImage MergeSent(QString* widened) const;

    FileHostOptions options_;
    Plane r_, g_, b_;
    Plane undoR_, undoG_, undoB_;
    Plane sentR_, sentG_, sentB_;
    Plane paper_;
    // The picture as read (or last written), at its own precision; null for
    // the built-in white image.
    QImage original_;
    QByteArray readFormat_;
    QByteArray outputFormat_;   // empty: the output can't be written
    QString outputProblem_;     // why not
    QStringList notes_;
    bool failing_ = false;
    int saves_ = 0;
};

// Registers the file host under the host's class name with these options.
void RegisterFileHost(const FileHostOptions& options);

}  // namespace quillon
