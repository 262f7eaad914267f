#include "host/file/file_host.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>

#include "host/paper_grain.h"
#include "io/jpeg_blocks.h"
#include "io/picture_io.h"
#include "io/png_write.h"
#include "io/safe_write.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace quillon {
namespace {

QImage ReadPicture(const QString& file, QByteArray* format = nullptr,
                   QImageIOHandler::Transformations* turned = nullptr) {
    QString why;
    QImage img = ReadPictureFile(file, format, &why, turned);
    if (img.isNull()) throw HostError("cannot read " + file.toStdString() + ": " + why.toStdString());
    return img;
}

// The colour planes as Quillon paints on them: transparent areas show as
// white paper, not as whatever colour they store. Done in strips so that a
// large picture needs no second full-size copy.
void SplitPlanes(const QImage& img, Plane& r, Plane& g, Plane& b, CpuLevel cpu) {
    const int w = img.width(), h = img.height();
    // Every byte is written below; then the planes are frozen, so that the
    // copies the program takes of a large picture share their memory until
    // they are painted.
    for (Plane* p : {&r, &g, &b})
        *p = WorthSharing(w, h) ? Plane(w, h, Plane::Shareable{}) : Plane(w, h, Plane::Uninitialised{});
    const bool direct = img.format() == QImage::Format_RGB32;
    const int strip = 256;
    QImage flat;
    if (!direct) flat = QImage(w, std::min(strip, h), QImage::Format_RGB32);
    for (int y0 = 0; y0 < h; y0 += strip) {
        const int rows = std::min(strip, h - y0);
        if (!direct) {
            flat.fill(Qt::white);
            QPainter p(&flat);
            p.drawImage(QPoint(0, 0), img, QRect(0, y0, w, rows));
        }
        for (int i = 0; i < rows; ++i) {
            const QRgb* row = reinterpret_cast<const QRgb*>(direct ? img.constScanLine(y0 + i) : flat.constScanLine(i));
            SplitXrgbPixels(cpu, row, size_t(w), r.row(y0 + i), g.row(y0 + i), b.row(y0 + i));
        }
    }
    for (Plane* p : {&r, &g, &b}) p->Freeze();
}

// Whether two paths name one file (through links).
bool SameFile(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty()) return false;
    const QString ca = QFileInfo(a).canonicalFilePath(), cb = QFileInfo(b).canonicalFilePath();
    return !ca.isEmpty() && ca == cb;
}

bool Changed(const Plane& r0, const Plane& g0, const Plane& b0, const Plane& r, const Plane& g, const Plane& b,
             int x, int y) {
    return r0(x, y) != r(x, y) || g0(x, y) != g(x, y) || b0(x, y) != b(x, y);
}

}  // namespace

FileHost::FileHost(const FileHostOptions& options, CpuLevel cpu) : options_(options), cpu_(cpu) {
    if (options.image.isEmpty()) {
        r_ = Plane(640, 480, 255);
        g_ = Plane(640, 480, 255);
        b_ = Plane(640, 480, 255);
        // The blank canvas goes to the output in the format its suffix
        // names, else as PNG.
        ChooseOutputFormat();
    } else {
        LoadImage(options.image);
    }
    if (options.paper.isEmpty())
        paper_ = MakePaperGrain(128, 128);
    else
        LoadPaper(options.paper);
    outputStamp_ = StampOf(options_.output);
    if (!options_.output.isEmpty() && !outputProblem_.isEmpty()) {
        const bool inPlace = QFileInfo(options_.output).absoluteFilePath() == QFileInfo(options_.image).absoluteFilePath();
        // A separate output that can never be written is refused before any
        // painting is done; the picture itself is opened, with a warning.
        if (!inPlace) throw HostError("cannot write " + options_.output.toStdString() + ": " + outputProblem_.toStdString());
        notes_ << QString("%1: %2, so it will not be overwritten; give --output FILE to keep the painting")
                      .arg(options_.output, outputProblem_);
    }
}

void FileHost::LoadImage(const QString& file) {
    // Asked first: a FIFO would block the readers below until a writer came.
    if (const QString why = InputFileProblem(file); !why.isEmpty())
        throw HostError("cannot read " + file.toStdString() + ": " + why.toStdString());
    // The common case needs no image of the whole picture at all.
    {
        Plane r, g, b;
        if (ReadPlainPng(file, r, g, b, cpu_)) {
            r_ = std::move(r);
            g_ = std::move(g);
            b_ = std::move(b);
            original_ = QImage();
            readFormat_ = "png";
            Remember(file, "png", QImageIOHandler::TransformationNone, {});
            ChooseOutputFormat();
            return;
        }
        // A colour JPEG, the other common case, likewise.
        QImageIOHandler::Transformations turned = QImageIOHandler::TransformationNone;
        QByteArray bytes;
        if (ReadPlainJpeg(file, r, g, b, cpu_, &turned, &bytes)) {
            r_ = std::move(r);
            g_ = std::move(g);
            b_ = std::move(b);
            original_ = QImage();
            readFormat_ = "jpeg";
            Remember(file, "jpeg", turned, bytes);
            ChooseOutputFormat();
            return;
        }
    }
    QByteArray format;
    QImageIOHandler::Transformations turned = QImageIOHandler::TransformationNone;
    QImage img = ReadPicture(file, &format, &turned);
    Plane r, g, b;
    SplitPlanes(img, r, g, b, cpu_);
    r_ = std::move(r);
    g_ = std::move(g);
    b_ = std::move(b);
    // Plain opaque 8-bit colour is all in the planes; anything else is kept
    // so that what was not painted goes back at its own precision.
    if (img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_RGB888)
        original_ = QImage();
    else
        original_ = std::move(img);
    readFormat_ = format;
    QByteArray bytes;
    if (format == "jpeg") {
        QFile f(file);
        if (f.open(QIODevice::ReadOnly)) bytes = f.readAll();
    }
    Remember(file, format, turned, bytes);
    ChooseOutputFormat();
}

void FileHost::Remember(const QString& file, const QByteArray& format, QImageIOHandler::Transformations turned,
                        const QByteArray& bytes) {
    source_ = file;
    sourceFormat_ = format;
    turned_ = turned;
    jpeg_ = format == "jpeg" ? bytes : QByteArray();
    if (format != "png") {
        pngChunks_ = PngChunks();
    } else if (bytes.isEmpty()) {
        pngChunks_ = ReadPngChunks(file);
    } else {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        pngChunks_ = ReadPngChunks(buffer);
    }
}

void FileHost::ChooseOutputFormat() {
    outputFormat_.clear();
    outputProblem_.clear();
    const QString& out = options_.output;
    if (out.isEmpty()) return;
    QByteArray format = FormatOfSuffix(out);
    if (format.isEmpty()) format = readFormat_.isEmpty() ? QByteArray("png") : readFormat_;
    if (!CanWriteFormat(format)) {
        outputProblem_ = QString("Quillon can't write %1 pictures").arg(QString(format).toUpper());
        return;
    }
    if (const std::string problem = CheckOutputPath(QFile::encodeName(out).toStdString()); !problem.empty()) {
        outputProblem_ = QString::fromStdString(problem);
        // Only the kind of file is final; a read-only file may be mended
        // while the user paints, so the write is tried again then.
        if (problem == kReadOnlyFile) outputFormat_ = format;
        return;
    }
    outputFormat_ = format;
}

FileHost::Stamp FileHost::StampOf(const QString& file) {
    Stamp s;
    struct stat st;
    if (file.isEmpty() || ::stat(QFile::encodeName(file).constData(), &st) != 0) return s;
    s.exists = true;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    return s;
}

QString FileHost::ChangedElsewhere() const {
    if (options_.output.isEmpty() || StampOf(options_.output) == outputStamp_) return {};
    return QString("%1 was changed by another program since it was opened").arg(options_.output);
}

void FileHost::AcceptChangeElsewhere() { outputStamp_ = StampOf(options_.output); }

QString FileHost::SuggestedSaveName() const {
    const QString folder = options_.output.isEmpty() ? QDir::currentPath() : QFileInfo(options_.output).absolutePath();
    return QDir(folder).filePath("untitled.png");
}

QString FileHost::SetOutput(const QString& file) {
    const FileHostOptions before = options_;
    options_.output = file;
    ChooseOutputFormat();
    if (outputProblem_.isEmpty()) {
        outputStamp_ = StampOf(file);  // the user chose it, as it is
        return {};
    }
    const QString why = outputProblem_;
    options_ = before;
    ChooseOutputFormat();
    return why;
}

QStringList FileHost::TakeNotes() {
    QStringList notes;
    notes.swap(notes_);
    return notes;
}

void FileHost::LoadPaper(const QString& file) {
    const QImage picture = ReadPicture(file);
    // Transparent parts count as white paper.
    QImage flat(picture.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    QPainter(&flat).drawImage(0, 0, picture);
    const QImage grey = flat.convertToFormat(QImage::Format_Grayscale8);
    paper_ = Plane(grey.width(), grey.height());
    for (int y = 0; y < grey.height(); ++y)
        std::copy_n(grey.constScanLine(y), grey.width(), paper_.row(y));
}

void FileHost::Check(const char* what) const {
    if (failing_) throw HostError(std::string("the host did not answer when asked for ") + what);
}

ImageSize FileHost::Size() {
    Check("the image's size");
    return {r_.width(), r_.height()};
}

RgbPlanes FileHost::TakeImage() {
    Check("the image");
    return {r_, g_, b_};
}

Plane FileHost::Paper() {
    Check("the paper");
    return paper_;
}

// The picture to write: the original wherever the sent planes did not
// change a pixel, the sent colour (with the original alpha) where they did.
// A painted colour the file's depth can't hold widens it, and says so.
QImage FileHost::MergeSent(const Plane& r, const Plane& g, const Plane& b, QString* widened) const {
    const int w = r.width(), h = r.height();
    const bool sameSize = r_.width() == w && r_.height() == h && original_.width() == w && original_.height() == h;
    if (original_.isNull() || !sameSize) {
        QImage img(w, h, QImage::Format_RGB32);
        for (int y = 0; y < h; ++y) {
            QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
            for (int x = 0; x < w; ++x) row[x] = qRgb(r(x, y), g(x, y), b(x, y));
        }
        return img;
    }
    auto changed = [&](int x, int y) { return Changed(r_, g_, b_, r, g, b, x, y); };
    QImage img = original_;
    const QImage::Format format = img.format();
    const int depth = img.depth();

    if (format == QImage::Format_Grayscale8 || format == QImage::Format_Grayscale16) {
        bool grey = true;
        for (int y = 0; y < h && grey; ++y)
            for (int x = 0; x < w && grey; ++x)
                if (changed(x, y) && !(r(x, y) == g(x, y) && g(x, y) == b(x, y))) grey = false;
        if (grey) {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    if (!changed(x, y)) continue;
                    if (format == QImage::Format_Grayscale8) img.scanLine(y)[x] = r(x, y);
                    else reinterpret_cast<quint16*>(img.scanLine(y))[x] = quint16(r(x, y) * 257);
                }
            return img;
        }
        *widened = "its grey levels can't hold the painted colours, so it was written as RGB";
        img = img.convertToFormat(format == QImage::Format_Grayscale8 ? QImage::Format_RGB32 : QImage::Format_RGBX64);
    } else if (format == QImage::Format_Indexed8 || format == QImage::Format_Mono || format == QImage::Format_MonoLSB) {
        QList<QRgb> table = img.colorTable();
        const int room = format == QImage::Format_Indexed8 ? 256 : 2;
        QImage out = img;
        bool fits = true;
        for (int y = 0; y < h && fits; ++y)
            for (int x = 0; x < w && fits; ++x) {
                if (!changed(x, y)) continue;
                const int old = img.pixelIndex(x, y);
                const int alpha = old < table.size() ? qAlpha(table[old]) : 255;
                const QRgb want = qRgba(r(x, y), g(x, y), b(x, y), alpha);
                int index = int(table.indexOf(want));
                if (index < 0 && table.size() < room) {
                    table.append(want);
                    out.setColorTable(table);
                    index = int(table.size()) - 1;
                }
                if (index < 0) fits = false;
                else out.setPixel(x, y, uint(index));
            }
        if (fits) return out;
        *widened = "its palette can't hold the painted colours, so it was written as RGB";
        img = img.convertToFormat(img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    }

    switch (img.format()) {
        case QImage::Format_RGBA64:
        case QImage::Format_RGBX64:
        case QImage::Format_RGBA64_Premultiplied: {
            if (img.format() == QImage::Format_RGBA64_Premultiplied) img = img.convertToFormat(QImage::Format_RGBA64);
            for (int y = 0; y < h; ++y) {
                QRgba64* row = reinterpret_cast<QRgba64*>(img.scanLine(y));
                for (int x = 0; x < w; ++x)
                    if (changed(x, y))
                        row[x] = QRgba64::fromRgba64(quint16(r(x, y) * 257), quint16(g(x, y) * 257),
                                                     quint16(b(x, y) * 257), row[x].alpha());
            }
            return img;
        }
        default: {
            const QImage::Format target = img.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
            if (img.format() != target) {
                if (depth < 24 && widened->isEmpty()) *widened = "its depth can't hold the painted colours, so it was written as RGB";
                img = img.convertToFormat(target);
            }
            for (int y = 0; y < h; ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < w; ++x)
                    if (changed(x, y)) row[x] = qRgba(r(x, y), g(x, y), b(x, y), qAlpha(row[x]));
            }
            return img;
        }
    }
}

void FileHost::PutImage(const Plane& r, const Plane& g, const Plane& b, const OverwriteQuestion&) {
    Check("the image back");
    if (r.empty() || g.width() != r.width() || b.width() != r.width() || g.height() != r.height() ||
        b.height() != r.height())
        throw HostError("the image sent back is not three planes of one size");
    // The file already holds this picture: its bytes and time stay as they are.
    const bool unchanged = SameFile(options_.output, source_) && SameAsRead(r, g, b);
    if (!options_.output.isEmpty() && !unchanged) {
        Write(r, g, b);
        outputStamp_ = StampOf(options_.output);
    }
    r_ = r;
    g_ = g;
    b_ = b;
    ++saves_;
}

bool FileHost::SameAsRead(const Plane& r, const Plane& g, const Plane& b) const {
    if (r.width() != r_.width() || r.height() != r_.height()) return false;
    const size_t w = size_t(r.width());
    for (int y = 0; y < r.height(); ++y)
        if (std::memcmp(r.row(y), r_.row(y), w) || std::memcmp(g.row(y), g_.row(y), w) ||
            std::memcmp(b.row(y), b_.row(y), w))
            return false;
    return true;
}

// The JPEG written again from the last one read or written: only the units
// with a changed pixel are encoded anew, from the sent planes turned as the
// file is stored. Empty when its blocks can't be kept.
QByteArray FileHost::JpegKeepingBlocks(const Plane& r, const Plane& g, const Plane& b) const {
    const JpegLayout layout = ReadJpegLayout(jpeg_);
    const Orientation o{turned_, QSize(layout.width, layout.height)};
    if (!layout.keepsBlocks || o.Upright() != QSize(r.width(), r.height()) || r_.width() != r.width() ||
        r_.height() != r.height())
        return {};
    const int wide = layout.unitsWide(), high = layout.unitsHigh();
    std::vector<uint8_t> changed(size_t(wide) * size_t(high), 0);
    int x0 = wide, y0 = high, x1 = -1, y1 = -1;
    const size_t w = size_t(r.width());
    for (int y = 0; y < r.height(); ++y) {
        if (!std::memcmp(r.row(y), r_.row(y), w) && !std::memcmp(g.row(y), g_.row(y), w) &&
            !std::memcmp(b.row(y), b_.row(y), w))
            continue;
        for (int x = 0; x < r.width(); ++x) {
            if (!Changed(r_, g_, b_, r, g, b, x, y)) continue;
            // A grey JPEG holds only grey paint.
            if (layout.components == 1 && (r(x, y) != g(x, y) || g(x, y) != b(x, y))) return {};
            const QPoint s = o.Stored(x, y);
            const int ux = s.x() / layout.unitWidth, uy = s.y() / layout.unitHeight;
            changed[size_t(uy) * wide + ux] = 1;
            x0 = std::min(x0, ux), x1 = std::max(x1, ux), y0 = std::min(y0, uy), y1 = std::max(y1, uy);
        }
    }
    if (x1 < 0) x0 = y0 = x1 = y1 = 0;  // nothing changed: the same file again
    const QRect region(x0 * layout.unitWidth, y0 * layout.unitHeight,
                       std::min(layout.width, (x1 + 1) * layout.unitWidth) - x0 * layout.unitWidth,
                       std::min(layout.height, (y1 + 1) * layout.unitHeight) - y0 * layout.unitHeight);
    QImage pixels(region.size(), layout.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    if (pixels.isNull()) return {};
    for (int sy = 0; sy < region.height(); ++sy) {
        uchar* row = pixels.scanLine(sy);
        for (int sx = 0; sx < region.width(); ++sx) {
            const QPoint u = o.UprightOf(region.x() + sx, region.y() + sy);
            if (layout.components == 1) {
                row[sx] = r(u.x(), u.y());
            } else {
                row[3 * sx] = r(u.x(), u.y());
                row[3 * sx + 1] = g(u.x(), u.y());
                row[3 * sx + 2] = b(u.x(), u.y());
            }
        }
    }
    return ReencodeJpegUnits(jpeg_, pixels, region.topLeft(), changed, nullptr);
}

// The PNG written with Quillon's own writer where it makes the same file
// Qt's writer would (the same colour type and chunks): 8-bit RGB and RGBA.
// Empty for every other picture, which Qt's writer writes. Sets `merged`
// when it merges the sent planes into the picture.
QByteArray FileHost::QuickPng(const Plane& r, const Plane& g, const Plane& b, bool carry, QImage& merged,
                              QString& widened) const {
    if (original_.isNull() && !(carry && turned_ != QImageIOHandler::TransformationNone)) {
        // Straight from the planes: no image of the whole picture on the way.
        if (carry) {
            const PngChunksAround kept = KeptPngChunksFor(pngChunks_, 2, 8);
            return EncodePlanesPng(r, g, b, kept.beforePalette + kept.beforeData, kept.afterData);
        }
        // The resolution Qt's writer gives a new image.
        const QImage fresh(1, 1, QImage::Format_RGB32);
        return EncodePlanesPng(r, g, b, QtResolutionChunk(fresh.dotsPerMeterX(), fresh.dotsPerMeterY()));
    }
    if (merged.isNull()) merged = MergeSent(r, g, b, &widened);
    if (!carry) return QtLikePngFits(merged) ? EncodeQtLikePng(merged) : QByteArray();
    if (!PngWritable(merged)) return {};
    const QImage stored = ToStoredOrientation(merged, turned_);
    const PngChunksAround kept = KeptPngChunksFor(pngChunks_, stored.format() == QImage::Format_ARGB32 ? 6 : 2, 8);
    return EncodeImagePng(stored, kept.beforePalette + kept.beforeData, kept.afterData);
}

void FileHost::Write(const Plane& r, const Plane& g, const Plane& b) {
    if (outputFormat_.isEmpty())
        throw HostError("cannot write " + options_.output.toStdString() + ": " + outputProblem_.toStdString());
    // Checked before encoding: a refused file costs no time.
    if (const QString problem = CheckOutputFile(options_.output); !problem.isEmpty())
        throw HostError(problem.toStdString());
    // What the file carries goes with it into a file of its own format, which
    // is then stored turned as it was, under its own orientation tag.
    const bool carry = !source_.isEmpty() && outputFormat_ == sourceFormat_ && r.width() == r_.width() &&
                       r.height() == r_.height();
    const bool jpeg = carry && outputFormat_ == "jpeg" && !jpeg_.isEmpty();
    QString widened;
    QImage merged;
    QByteArray bytes;
    // Encoding and writing, the long part: it only reads the planes and this
    // host, so the runner may do it on another thread while the windows show
    // that the picture is being saved.
    auto encodeAndSave = [&] {
        QString error;
        // A grey JPEG's image tells whether the paint still fits in grey.
        if (jpeg && !original_.isNull()) merged = MergeSent(r, g, b, &widened);
        if (jpeg && widened.isEmpty()) bytes = JpegKeepingBlocks(r, g, b);
        if (bytes.isEmpty() && !jpeg && outputFormat_ == "png") bytes = QuickPng(r, g, b, carry, merged, widened);
        if (bytes.isEmpty()) {
            // Every pixel encoded anew, by Qt's writer: a picture of another
            // format or depth, a CMYK JPEG (its ink can't be told back exactly
            // from the RGB painted on), a grey JPEG painted in colour.
            if (merged.isNull()) merged = MergeSent(r, g, b, &widened);
            bytes = EncodePicture(carry ? ToStoredOrientation(merged, turned_) : merged, options_.output, outputFormat_,
                                  &error);
            if (bytes.isEmpty()) throw HostError(error.toStdString());
            if (carry && outputFormat_ == "png") bytes = CarryPngChunks(bytes, pngChunks_);
            if (jpeg) bytes = CarryJpegSegments(bytes, jpeg_, false);
        }
        if (!SaveBytes(bytes, options_.output, &error)) throw HostError(error.toStdString());
    };
    if (writeRunner_) writeRunner_(options_.output, encodeAndSave);
    else encodeAndSave();
    if (!widened.isEmpty()) notes_ << QString("%1: %2").arg(options_.output, widened);
    // What is now in the file is the new baseline for the next write.
    if (!merged.isNull() && !original_.isNull()) original_ = merged;
    const PngChunks kept = pngChunks_;
    Remember(options_.output, outputFormat_, carry ? turned_ : QImageIOHandler::TransformationNone, bytes);
    // The chunks kept are those of the picture, not only those that fit this write.
    if (carry && outputFormat_ == "png") pngChunks_ = kept;
}

std::string FileHost::Wallpaper() {
    Check("its wallpaper");
    return options_.wallpaper.toStdString();
}

void FileHost::LoadImage(const std::string& file) { LoadImage(QString::fromStdString(file)); }
void FileHost::LoadPaper(const std::string& file) { LoadPaper(QString::fromStdString(file)); }

HostFactory FileHosting(const FileHostOptions& options) {
    return [options](CpuLevel cpu) { return std::make_shared<FileHost>(options, cpu); };
}

}  // namespace quillon
