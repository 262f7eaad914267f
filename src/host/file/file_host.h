// The built-in host: serves a picture file as its current image, a paper
// texture, and writes the image it is sent back to a file. The file keeps
// its format, its alpha channel, its metadata and orientation and, where
// nothing was painted, its depth (a JPEG: its blocks).
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QString>
#include <QStringList>

#include <functional>

#include "host/host.h"
#include "io/png_chunks.h"

namespace quillon {

struct FileHostOptions {
    QString image;      // empty: a white 640 x 480 image
    QString paper;      // empty: the built-in paper grain
    QString wallpaper;  // empty: the host offers none
    QString output;     // where sent images are written; empty: nowhere
};

class FileHost : public Host, public ScriptedHost {
public:
    // Throws HostError naming the file and the reason when a file can't be
    // read, or when a separate output file could never be written. Pictures
    // are split into planes with the loops of the processor level `cpu`.
    FileHost(const FileHostOptions& options, CpuLevel cpu);

    ImageSize Size() override;
    RgbPlanes TakeImage() override;
    Plane Paper() override;
    // Writes the picture to the output file, keeping what was not painted
    // at the file's own precision; throws HostError when it can't. Nothing
    // is written when the output is the file last read or written and no
    // pixel differs from it. A file has no edits of its own to ask about.
    void PutImage(const Plane& r, const Plane& g, const Plane& b, const OverwriteQuestion& overwrite) override;
    std::string Wallpaper() override;

    // As if the picture were edited in the host (its size may change).
    void LoadImage(const QString& file);
    void LoadPaper(const QString& file);
    void LoadImage(const std::string& file) override;
    void LoadPaper(const std::string& file) override;
    // While failing, every host operation throws.
    void SetFailing(bool failing) override { failing_ = failing; }

    int32_t width() const override { return r_.width(); }
    int32_t height() const override { return r_.height(); }
    int saves() const override { return saves_; }
    // Where sent images go. Writing nowhere (no picture and no --output),
    // a painting is kept only if the user chooses a file.
    bool WritesNowhere() const { return options_.output.isEmpty(); }
    // A file name to offer for saving elsewhere: beside the output, or in
    // the current folder.
    QString SuggestedSaveName() const;
    // Sends later images to `file` instead, in the format its suffix names
    // (else the picture's own, else PNG). Empty, or why it can't be written;
    // the output is then unchanged.
    QString SetOutput(const QString& file);
    // Empty, or "FILE was changed by another program since it was opened":
    // the output's size, time or inode differ from when it was read or last
    // written (or it appeared, or went away).
    QString ChangedElsewhere() const;
    // The user chose to overwrite it anyway.
    void AcceptChangeElsewhere();
    // What the user should be told about the picture: that it can't be
    // written back, or that writing it back widened its depth. Taken once.
    QStringList TakeNotes();
    // Runs the encoding and writing of a picture to `file` (`work`, which
    // throws HostError on failure). By default it runs at once; a window
    // session runs it on a thread of its own while it shows that it is
    // saving. `work` reads only the sent planes and this host.
    using WriteRunner = std::function<void(const QString& file, const std::function<void()>& work)>;
    void SetWriteRunner(WriteRunner runner) { writeRunner_ = std::move(runner); }

private:
    void Check(const char* what) const;
    void ChooseOutputFormat();
    QImage MergeSent(const Plane& r, const Plane& g, const Plane& b, QString* widened) const;
    bool SameAsRead(const Plane& r, const Plane& g, const Plane& b) const;
    void Write(const Plane& r, const Plane& g, const Plane& b);
    QByteArray QuickPng(const Plane& r, const Plane& g, const Plane& b, bool carry, QImage& merged,
                        QString& widened) const;
    QByteArray JpegKeepingBlocks(const Plane& r, const Plane& g, const Plane& b) const;
    void Remember(const QString& file, const QByteArray& format, QImageIOHandler::Transformations turned,
                  const QByteArray& bytes);

    FileHostOptions options_;
    CpuLevel cpu_;
    Plane r_, g_, b_;
    Plane paper_;
    // The picture as read (or last written), at its own precision; null for
    // the built-in white image.
    QImage original_;
    QByteArray readFormat_;
    // The file the planes were last read from or written to, and what it
    // carries besides its pixels, for the next write to keep: how it is
    // turned upright, a JPEG's bytes (its blocks and segments), a PNG's
    // ancillary chunks. Empty for the built-in white image.
    QString source_;
    QByteArray sourceFormat_;
    QImageIOHandler::Transformations turned_ = QImageIOHandler::TransformationNone;
    QByteArray jpeg_;
    PngChunks pngChunks_;
    QByteArray outputFormat_;   // empty: the output can't be written
    QString outputProblem_;     // why not
    QStringList notes_;
    // The output file as this host last saw it: read, or written.
    struct Stamp {
        bool exists = false;
        qint64 size = 0, mtimeNs = 0;
        quint64 inode = 0;
        bool operator==(const Stamp&) const = default;
    };
    static Stamp StampOf(const QString& file);
    Stamp outputStamp_;
    bool failing_ = false;
    int saves_ = 0;
    WriteRunner writeRunner_;
};

// The file host with these options, made when a session starts.
HostFactory FileHosting(const FileHostOptions& options);

}  // namespace quillon
