/*
 * Serves the host side of the Tarn_ calls from files. The constructor loads a picture into three
 * colour planes, or makes a white 640 x 480 one, and loads a paper texture from a file or
 * generates grain. The getters hand out copies of those planes. Tarn_SetRbuffer, Tarn_SetGbuffer
 * and Tarn_SetBbuffer only stage planes. tarn_Refresh, once all three staged planes match in size,
 * writes them to the output file if one is set and then makes them the current image. Every Tarn_
 * call runs Check first, so SetFailing(true) makes each of them throw HostError before anything
 * changes.
 */
#include "platform/file_host.h"

#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <cmath>

namespace quillon {
namespace {

// The reader applies the orientation stored in the file. A null result throws HostError carrying
// Qt's reason.
QImage ReadPicture(const QString& file) {
    QImageReader reader(file);
    reader.setAutoTransform(true);
    QImage img = reader.read();
    if (img.isNull())
        throw HostError("cannot read " + file.toStdString() + ": " + reader.errorString().toStdString());
    // Transparent areas show as white paper, not as whatever colour they store.
    QImage flat(img.size(), QImage::Format_RGB32);
    // Filling with white before drawing makes transparent pixels blend onto white. The RGB32
    // result is also the layout SplitPlanes needs, since it reads every pixel as a QRgb word.
    flat.fill(Qt::white);
    QPainter p(&flat);
    p.drawImage(0, 0, img);
    return flat;
}

// Resizes all three planes to the image, then copies each pixel's red, green and blue bytes. The
// image must be RGB32, as ReadPicture returns it.
void SplitPlanes(const QImage& img, Plane& r, Plane& g, Plane& b) {
    r = Plane(img.width(), img.height());
    g = Plane(img.width(), img.height());
    b = Plane(img.width(), img.height());
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            r(x, y) = uint8_t(qRed(row[x]));
            g(x, y) = uint8_t(qGreen(row[x]));
            b(x, y) = uint8_t(qBlue(row[x]));
        }
    }
}

// Integer hash noise on a periodic lattice, so the grain tiles seamlessly.
double Lattice(int32_t x, int32_t y, int32_t period, uint32_t seed) {
    // Wraps negative coordinates too. With period 4, x = -1 gives ((-1 % 4) + 4) % 4 = 3, so the
    // lattice repeats every period points.
    x = ((x % period) + period) % period;
    y = ((y % period) + period) % period;
    uint32_t h = uint32_t(x) * 374761393u + uint32_t(y) * 668265263u + seed * 2246822519u;
    h = (h ^ (h >> 13)) * 1274126177u;
    h ^= h >> 16;
    // The low 16 bits are scaled to 0..1 inclusive.
    return double(h & 0xFFFF) / 65535.0;
}

// Blends the four lattice values around (x / cell, y / cell). period is size / cell, at least 1.
// With size 128 and cell 32 the lattice repeats every 4 cells, which is every 128 pixels.
double SmoothNoise(double x, double y, int32_t cell, int32_t size, uint32_t seed) {
    const int32_t period = std::max(1, size / cell);
    const double fx = x / cell, fy = y / cell;
    const int32_t ix = int32_t(std::floor(fx)), iy = int32_t(std::floor(fy));
    double tx = fx - ix, ty = fy - iy;
    // Smoothstep weights keep the slope at zero on lattice points, so cells show no creases. For
    // example, tx = 0.25 becomes 0.15625, while 0.5 stays 0.5.
    tx = tx * tx * (3 - 2 * tx);
    ty = ty * ty * (3 - 2 * ty);
    const double a = Lattice(ix, iy, period, seed), b = Lattice(ix + 1, iy, period, seed);
    const double c = Lattice(ix, iy + 1, period, seed), d = Lattice(ix + 1, iy + 1, period, seed);
    return (a * (1 - tx) + b * tx) * (1 - ty) + (c * (1 - tx) + d * tx) * ty;
}

}  // namespace

// The smaller side sets every noise period, so a square plane such as the constructor's 128 x 128
// tiles on both axes. The four weights (0.35, 0.3, 0.25, 0.1) add up to 1, so the clamp only
// guards the edges. A sum of 0.5 stores lround(127.5) = 128.
Plane FileHost::MakePaperGrain(int32_t width, int32_t height) {
    Plane paper(width, height);
    const int32_t size = std::min(width, height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const double cloud = SmoothNoise(x, y, 32, size, 1) * 0.35 + SmoothNoise(x, y, 8, size, 2) * 0.3;
            // Fibres: noise stretched along a diagonal.
            const double fibre = SmoothNoise(x + y * 0.5, y * 0.25 + x * 0.1, 2, size, 3) * 0.25;
            // Specks are raw per-pixel lattice values with no smoothing.
            const double speck = Lattice(x, y, size, 4) * 0.1;
            paper(x, y) = uint8_t(std::lround(std::clamp(cloud + fibre + speck, 0.0, 1.0) * 255));
        }
    return paper;
}

// HostError from LoadImage or LoadPaper leaves the constructor. The blank image is white because
// all its bytes are 255.
FileHost::FileHost(const FileHostOptions& options) : options_(options) {
    if (options.image.isEmpty()) {
        r_ = Plane(640, 480, 255);
        g_ = Plane(640, 480, 255);
        b_ = Plane(640, 480, 255);
    } else {
        LoadImage(options.image);
    }
    if (options.paper.isEmpty())
        paper_ = MakePaperGrain(128, 128);
    else
        LoadPaper(options.paper);
}

// The image size may change here; width() and height() follow r_.
void FileHost::LoadImage(const QString& file) { SplitPlanes(ReadPicture(file), r_, g_, b_); }

// Copies row by row because QImage scanlines can be padded, while a Plane row is exactly width
// bytes.
void FileHost::LoadPaper(const QString& file) {
    const QImage grey = ReadPicture(file).convertToFormat(QImage::Format_Grayscale8);
    paper_ = Plane(grey.width(), grey.height());
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), paper_.row(y));
}

void FileHost::Check(const char* operation) const {
    if (failing_) throw HostError(std::string("the host did not answer ") + operation);
}

double FileHost::Tarn_BufferWidth() { Check("Tarn_BufferWidth"); return r_.width(); }
double FileHost::Tarn_BufferHeight() { Check("Tarn_BufferHeight"); return r_.height(); }
// Returns a copy, so the caller's edits reach r_ only after they are sent back and refreshed.
Plane FileHost::Tarn_GetRBuffer() { Check("Tarn_GetRBuffer"); return r_; }
Plane FileHost::Tarn_GetGBuffer() { Check("Tarn_GetGBuffer"); return g_; }
Plane FileHost::Tarn_GetBBuffer() { Check("Tarn_GetBBuffer"); return b_; }
double FileHost::Tarn_GetPaperWidth() { Check("Tarn_GetPaperWidth"); return paper_.width(); }
double FileHost::tarn_GetPaperHeight() { Check("tarn_GetPaperHeight"); return paper_.height(); }
Plane FileHost::Tarn_GetPaper() { Check("Tarn_GetPaper"); return paper_; }

void FileHost::Tarn_SendFormObject(HostWindow*& form, int16_t& /*zero*/) {
    Check("Tarn_SendFormObject");
    if (form) form->ShowFromHost();
}

// Copies the current planes; hasUndo reports whether undoR_ is non-empty.
void FileHost::Tarn_SaveUndo() {
    Check("Tarn_SaveUndo");
    undoR_ = r_;
    undoG_ = g_;
    undoB_ = b_;
}

// Only stages the plane. The current image stays as it is until tarn_Refresh.
void FileHost::Tarn_SetRbuffer(Plane& plane) { Check("Tarn_SetRbuffer"); sentR_ = plane; }
void FileHost::Tarn_SetGbuffer(Plane& plane) { Check("Tarn_SetGbuffer"); sentG_ = plane; }
void FileHost::Tarn_SetBbuffer(Plane& plane) { Check("Tarn_SetBbuffer"); sentB_ = plane; }

void FileHost::tarn_Refresh() {
    Check("tarn_Refresh");
    // For example, R at 640 x 480 with G at 320 x 240 returns here without writing, and the staged
    // planes stay.
    if (sentR_.empty() || sentG_.width() != sentR_.width() || sentB_.width() != sentR_.width() ||
        sentG_.height() != sentR_.height() || sentB_.height() != sentR_.height())
        return;  // nothing complete was sent: only a redraw
    if (!options_.output.isEmpty()) {
        QImage img(sentR_.width(), sentR_.height(), QImage::Format_RGB32);
        for (int y = 0; y < img.height(); ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < img.width(); ++x) row[x] = qRgb(sentR_(x, y), sentG_(x, y), sentB_(x, y));
        }
        // Written to a temporary file renamed over the old one: a failure
        // never leaves a half-written picture.
        QSaveFile file(options_.output);
        // The format comes from the output suffix. A missing or unsupported suffix such as
        // "out.xyz" is written as PNG under that name.
        QByteArray format = QFileInfo(options_.output).suffix().toLower().toLatin1();
        if (format.isEmpty() || !QImageWriter::supportedImageFormats().contains(format)) format = "png";
        // Each throw in this block comes before the planes are adopted, so a failed write keeps
        // both the current and the staged image.
        if (!file.open(QIODevice::WriteOnly))
            throw HostError("cannot write " + options_.output.toStdString() + ": " + file.errorString().toStdString());
        QImageWriter writer(&file, format);
        if (!writer.write(img)) {
            // Abandons the temporary file, so the old output stays untouched.
            file.cancelWriting();
            throw HostError("cannot write " + options_.output.toStdString() + ": " + writer.errorString().toStdString());
        }
        if (!file.commit())
            throw HostError("cannot write " + options_.output.toStdString() + ": " + file.errorString().toStdString());
    }
    // The staged planes become the current image. They are then reset to empty, so a later refresh
    // with nothing new sent returns early.
    r_ = std::move(sentR_);
    g_ = std::move(sentG_);
    b_ = std::move(sentB_);
    sentR_ = sentG_ = sentB_ = Plane();
    // Counts every adopting refresh, whether or not a file was written.
    ++saves_;
}

std::string FileHost::Tarn_WallpaperFilename() {
    Check("Tarn_WallpaperFilename");
    if (options_.wallpaper.isEmpty()) throw HostError("the host has no wallpaper");
    return options_.wallpaper.toStdString();
}

void RegisterFileHost(const FileHostOptions& options) {
    // The options are captured by value, so each host made gets its own copy, which outlives the
    // caller's.
    RegisterHostClass(kHostClassName, [options]() { return std::make_shared<FileHost>(options); });
}

}  // namespace quillon
