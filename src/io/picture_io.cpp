#include "io/picture_io.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <png.h>
#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include <algorithm>
#include <climits>

#include "io/safe_write.h"

namespace quillon {

MemoryCap UserMemoryCap() {
    MemoryCap cap;
    const QByteArray text = qgetenv("QUILLON_MEMORY_LIMIT").trimmed();
    if (text.isEmpty()) return cap;
    bool ok = false;
    const qlonglong mb = text.toLongLong(&ok);
    if (!ok || mb <= 0 || mb > (qlonglong(1) << 40))
        cap.problem = QString("QUILLON_MEMORY_LIMIT=%1 is not a number of megabytes").arg(QString::fromLocal8Bit(text));
    else
        cap.bytes = uint64_t(mb) << 20;
    return cap;
}

void AllowLargePictures() {
    // A limit the user set through Qt's own variable is kept.
    if (qEnvironmentVariableIsSet("QT_IMAGEIO_MAXALLOC")) return;
    // The machine's memory in MB, which no single picture can exceed anyway,
    // or the user's own cap.
    const long long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    long long mb = (pages > 0 && pageSize > 0) ? pages / (1024 * 1024 / pageSize) : 0;
    if (mb <= 0) mb = 4096;
    if (const uint64_t cap = UserMemoryCap().bytes; cap > 0) mb = std::min<long long>(mb, std::max<long long>(1, (long long)(cap >> 20)));
    QImageReader::setAllocationLimit(int(std::min<long long>(mb, INT_MAX)));
}

QString InputFileProblem(const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    struct stat st;
    if (::stat(path.constData(), &st) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (S_ISFIFO(st.st_mode)) return "it is a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "it is a device node";
    if (S_ISSOCK(st.st_mode)) return "it is a socket";
    if (!S_ISREG(st.st_mode)) return "it is not a regular file";
    if (::access(path.constData(), R_OK) != 0) return QString::fromLocal8Bit(std::strerror(errno));
    return {};
}

namespace {

// MemAvailable of /proc/meminfo in bytes; 0 when it can't be read.
uint64_t MemAvailable() {
    std::FILE* f = std::fopen("/proc/meminfo", "r");
    if (!f) return 0;
    char line[256];
    unsigned long long kb = 0;
    while (std::fgets(line, sizeof line, f))
        if (std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1) break;
    std::fclose(f);
    return uint64_t(kb) * 1024;
}

QString Megabytes(double bytes) {
    return bytes >= 1e9 ? QString::number(bytes / 1e9, 'f', 1) + " GB" : QString::number(bytes / 1e6, 'f', 0) + " MB";
}

// An uncompressed BMP shorter than the rows it declares: Qt's reader would
// read it a row at a time to the end, slowly for millions of rows, and fill
// the rest with nothing. Empty when the file is no such BMP.
QString TruncatedBmp(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray head = f.read(54);
    if (head.size() < 54 || !head.startsWith("BM")) return {};
    auto u32 = [&](int at) {
        return uint32_t(uint8_t(head[at])) | uint32_t(uint8_t(head[at + 1])) << 8 |
               uint32_t(uint8_t(head[at + 2])) << 16 | uint32_t(uint8_t(head[at + 3])) << 24;
    };
    auto u16 = [&](int at) { return uint32_t(uint8_t(head[at])) | uint32_t(uint8_t(head[at + 1])) << 8; };
    const uint32_t offset = u32(10), infoSize = u32(14), compression = u32(30), bits = u16(28);
    if (infoSize < 40 || (compression != 0 && compression != 3) || bits == 0) return {};
    const int64_t width = int32_t(u32(18)), height = int32_t(u32(22));
    if (width <= 0 || height == 0) return {};
    const uint64_t rows = uint64_t(height < 0 ? -height : height);
    const uint64_t stride = (uint64_t(width) * bits + 31) / 32 * 4;
    const uint64_t needed = uint64_t(offset) + stride * rows;
    if (uint64_t(f.size()) >= needed) return {};
    return QString("it is truncated: %1 x %2 pixels need %3 bytes, the file has %4")
        .arg(width).arg(rows).arg(needed).arg(f.size());
}

// A PNG or baseline JPEG whose file is far shorter than the least its
// declared pixels can be coded in: deflate packs at most 1032 bytes into
// one, and a baseline JPEG's Huffman codes take at least a bit for each 8 x 8
// block's DC and one for its end. Decoders would allocate the whole picture
// and fill it slowly from nothing. Empty when the file is no such picture.
QString FarTooShort(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const qint64 size = f.size();
    const QByteArray head = f.read(65536);
    auto be16 = [&](qsizetype at) { return uint32_t(uint8_t(head[at])) << 8 | uint32_t(uint8_t(head[at + 1])); };
    auto be32 = [&](qsizetype at) { return be16(at) << 16 | be16(at + 2); };
    double least = 0;
    uint64_t w = 0, h = 0;
    if (head.size() >= 29 && head.startsWith("\x89PNG\r\n\x1a\n") && head.mid(12, 4) == "IHDR") {
        w = be32(16), h = be32(20);
        const int depth = uint8_t(head[24]), colour = uint8_t(head[25]);
        const int channels = colour == 2 ? 3 : colour == 4 ? 2 : colour == 6 ? 4 : 1;
        const double rowBytes = std::ceil(double(w) * channels * depth / 8.0) + 1;
        least = rowBytes * double(h) / 1032.0;
    } else if (head.size() >= 4 && uint8_t(head[0]) == 0xFF && uint8_t(head[1]) == 0xD8) {
        // The markers up to the frame header; only a baseline or extended
        // sequential Huffman frame has that least size.
        for (qsizetype at = 2; at + 9 < head.size();) {
            if (uint8_t(head[at]) != 0xFF) return {};
            const int marker = uint8_t(head[at + 1]);
            if (marker == 0xFF) {
                ++at;
                continue;
            }
            if (marker == 0xC0 || marker == 0xC1) {
                h = be16(at + 5), w = be16(at + 7);
                const int components = uint8_t(head[at + 9]);
                least = std::ceil(w / 8.0) * std::ceil(h / 8.0) * std::max(1, components) * 2 / 8.0;
                break;
            }
            if ((marker >= 0xC2 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) || marker == 0xDA)
                return {};
            at += 2 + be16(at + 2);
        }
    }
    // Some room for rounding: only a file far too short is refused.
    if (least <= 0 || double(size) * 2 >= least) return {};
    return QString("it is truncated: %1 x %2 pixels need at least %3 bytes, the file has %4")
        .arg(w).arg(h).arg(qint64(least)).arg(size);
}

// Holds what is written to standard error while a picture is read. Qt's
// PNG reader leaves libpng's own error printing on, and the codecs warn as
// they go: when the picture can't be read, Quillon's one line says why and
// all of that is dropped; when it is read, the codecs' warnings are passed
// on, less libpng's unprefixed lines.
class DecoderLinesHeld {
public:
    DecoderLinesHeld() {
        std::fflush(stderr);
        held_ = std::tmpfile();
        if (held_) saved_ = ::dup(2);
        if (saved_ >= 0 && ::dup2(::fileno(held_), 2) < 0) {
            ::close(saved_);
            saved_ = -1;
        }
    }
    ~DecoderLinesHeld() {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            std::rewind(held_);
            char line[4096];
            while (passOn_ && std::fgets(line, sizeof line, held_))
                if (std::strncmp(line, "libpng ", 7) != 0) std::fputs(line, stderr);
        }
        if (held_) std::fclose(held_);
    }
    DecoderLinesHeld(const DecoderLinesHeld&) = delete;
    DecoderLinesHeld& operator=(const DecoderLinesHeld&) = delete;

    // The picture was read: its warnings are passed on.
    void Read() { passOn_ = true; }

private:
    std::FILE* held_ = nullptr;
    int saved_ = -1;
    bool passOn_ = false;
};

}  // namespace

QString PictureMemoryProblem(int64_t width, int64_t height, int decodeBytes) {
    if (width <= 0 || height <= 0) return {};
    const double needed = double(width) * double(height) * double(decodeBytes + 10);
    const uint64_t cap = UserMemoryCap().bytes;
    if (cap > 0 && needed > double(cap))
        return QString("the picture (%1 x %2) needs about %3 of memory to open, more than QUILLON_MEMORY_LIMIT allows (%4)")
            .arg(width).arg(height).arg(Megabytes(needed), Megabytes(double(cap)));
    const uint64_t available = MemAvailable();
    if (available == 0) return {};
    // Room for everything else the program and the system need.
    const uint64_t margin = uint64_t(128) << 20;
    if (available > margin && needed <= double(available - margin)) return {};
    return QString("the picture (%1 x %2) needs about %3 of memory to open, and this machine has about %4 free")
        .arg(width).arg(height).arg(Megabytes(needed), Megabytes(double(available)));
}

QImage ReadPictureFile(const QString& file, QByteArray* format, QString* why, QImageIOHandler::Transformations* turned) {
    auto refuse = [why](const QString& problem) {
        if (why) *why = problem;
        return QImage();
    };
    if (const QString problem = InputFileProblem(file); !problem.isEmpty()) return refuse(problem);
    if (const QString problem = TruncatedBmp(file); !problem.isEmpty()) return refuse(problem);
    if (const QString problem = FarTooShort(file); !problem.isEmpty()) return refuse(problem);
    AllowLargePictures();
    DecoderLinesHeld held;
    QImageReader reader(file);
    reader.setAutoTransform(true);
    if (format) *format = reader.format();
    // What decoding and opening will take, from the header alone.
    if (const QSize size = reader.size(); size.isValid()) {
        const QImage::Format decoded = reader.imageFormat();
        const int bytes = decoded == QImage::Format_Invalid ? 4 : std::max(1, QImage::toPixelFormat(decoded).bitsPerPixel() / 8);
        if (const QString problem = PictureMemoryProblem(size.width(), size.height(), bytes); !problem.isEmpty())
            return refuse(problem);
    }
    QImage img;
    try {
        img = reader.read();
    } catch (const std::bad_alloc&) {
        img = QImage();
    }
    if (!img.isNull()) held.Read();
    if (turned) *turned = img.isNull() ? QImageIOHandler::TransformationNone : reader.transformation();
    if (img.isNull() && why) {
        const QSize size = reader.size();
        if (reader.error() != QImageReader::FileNotFoundError && size.isValid() &&
            double(size.width()) * size.height() * 4 > double(QImageReader::allocationLimit()) * 1024 * 1024)
            *why = QString("the picture (%1 x %2) is too large for this machine's memory")
                       .arg(size.width()).arg(size.height());
        else
            *why = reader.errorString();
    }
    return img;
}

namespace {

// libpng reports an error by jumping back to the reader; nothing is printed,
// since Qt's reader reads the file again and reports it in its own words.
[[noreturn]] void PngError(png_structp png, png_const_charp) {
    std::longjmp(*static_cast<std::jmp_buf*>(png_get_error_ptr(png)), 1);
}
void PngWarning(png_structp, png_const_charp) {}

struct PngFile {
    std::FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::jmp_buf jump;
    ~PngFile() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

// No C++ object of this function lives across a libpng call that can jump
// back here: the planes and the row belong to the caller.
bool DecodePlainRgb(PngFile& f, Plane& r, Plane& g, Plane& b, std::vector<uint8_t>& row, CpuLevel cpu) {
    f.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &f.jump, PngError, PngWarning);
    if (!f.png) return false;
    f.info = png_create_info_struct(f.png);
    if (!f.info) return false;
    if (setjmp(f.jump)) return false;
    png_init_io(f.png, f.file);
    // The inflated bytes' checksum is checked as Qt's reader checks it: a
    // picture that reader would refuse is not opened here either.
    png_read_info(f.png, f.info);
    png_uint_32 width = 0, height = 0;
    int depth = 0, colour = 0, interlace = 0;
    png_get_IHDR(f.png, f.info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
    if (depth != 8 || colour != PNG_COLOR_TYPE_RGB || interlace != PNG_INTERLACE_NONE ||
        png_get_valid(f.png, f.info, PNG_INFO_tRNS) || png_get_valid(f.png, f.info, PNG_INFO_eXIf) ||
        width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX)
        return false;
    // Qt's own limit on a decoded picture (4 bytes a pixel) stays the limit,
    // and a picture that would not fit in memory is left to Qt's reader,
    // which refuses it with the reason.
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb > 0 && double(width) * double(height) * 4 > double(limitMb) * 1024 * 1024) return false;
    if (!PictureMemoryProblem(width, height, 0).isEmpty()) return false;
    for (Plane* p : {&r, &g, &b})
        *p = WorthSharing(int32_t(width), int32_t(height))
                 ? Plane(int32_t(width), int32_t(height), Plane::Shareable{})
                 : Plane(int32_t(width), int32_t(height), Plane::Uninitialised{});
    row.resize(size_t(width) * 3);
    for (png_uint_32 y = 0; y < height; ++y) {
        png_read_row(f.png, row.data(), nullptr);
        SplitRgbPixels(cpu, row.data(), width, r.row(int32_t(y)), g.row(int32_t(y)), b.row(int32_t(y)));
    }
    // The rest of the file is checked as Qt's reader checks it.
    png_read_end(f.png, nullptr);
    return true;
}

}  // namespace

bool ReadPlainPng(const QString& file, Plane& r, Plane& g, Plane& b, CpuLevel cpu) {
    // Refused, with the reason, by the general reader.
    if (!InputFileProblem(file).isEmpty() || !FarTooShort(file).isEmpty()) return false;
    AllowLargePictures();
    if (QImageReader::imageFormat(file) != "png") return false;
    PngFile f;
    f.file = std::fopen(QFile::encodeName(file).constData(), "rb");
    if (!f.file) return false;
    std::vector<uint8_t> row;
    try {
        if (!DecodePlainRgb(f, r, g, b, row, cpu)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (Plane* p : {&r, &g, &b}) p->Freeze();
    return true;
}

namespace {

struct JpegReadError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    bool warned = false;
};
[[noreturn]] void JpegReadFailed(j_common_ptr c) {
    std::longjmp(reinterpret_cast<JpegReadError*>(c->err)->jump, 1);
}
// A warning means a damaged file that Qt's reader reads in its own way
// (and reports): it is left to that reader.
void JpegReadMessage(j_common_ptr c, int level) {
    if (level < 0) reinterpret_cast<JpegReadError*>(c->err)->warned = true;
}

struct JpegFile {
    JpegReadError err;
    jpeg_decompress_struct d;
    bool made = false;
    JpegFile() {
        d.err = jpeg_std_error(&err.mgr);
        err.mgr.error_exit = JpegReadFailed;
        err.mgr.emit_message = JpegReadMessage;
    }
    ~JpegFile() {
        if (made) jpeg_destroy_decompress(&d);
    }
};

// No C++ object of this function lives across a libjpeg call that can jump
// back here: the planes and the rows belong to the caller.
bool DecodePlainJpeg(JpegFile& f, const QByteArray& bytes, QImageIOHandler::Transformations turned, Plane& r,
                     Plane& g, Plane& b, std::vector<uint8_t>& rows, CpuLevel cpu) {
    if (setjmp(f.err.jump)) return false;
    jpeg_create_decompress(&f.d);
    f.made = true;
    jpeg_decompress_struct& d = f.d;
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&d, TRUE);
    // Qt's reader gives RGB32 for these, decoded at libjpeg's defaults: the
    // accurate integer DCT, smooth (fancy) upsampling of the chroma, block
    // smoothing of a progressive scan's early passes. Grey pictures come
    // out of it as grey images, kept whole; CMYK goes through its own
    // conversion: both are left to it.
    if (d.num_components != 3 || d.out_color_space != JCS_RGB || d.data_precision != 8) return false;
    d.dct_method = JDCT_ISLOW;
    d.do_fancy_upsampling = TRUE;
    jpeg_calc_output_dimensions(&d);
    const uint32_t width = d.output_width, height = d.output_height;
    if (d.output_components != 3 || width == 0 || height == 0 || width > INT_MAX / 4 || height > INT_MAX) return false;
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb > 0 && double(width) * double(height) * 4 > double(limitMb) * 1024 * 1024) return false;
    if (!PictureMemoryProblem(width, height, 0).isEmpty()) return false;
    const Orientation o{turned, QSize(int(width), int(height))};
    const QSize upright = o.Upright();
    for (Plane* p : {&r, &g, &b})
        *p = WorthSharing(upright.width(), upright.height())
                 ? Plane(upright.width(), upright.height(), Plane::Shareable{})
                 : Plane(upright.width(), upright.height(), Plane::Uninitialised{});
    jpeg_start_decompress(&d);
    // As many rows at once as libjpeg hands out in one go.
    const int batch = std::max(1, d.rec_outbuf_height);
    const size_t stride = size_t(width) * 3;
    rows.resize(stride * size_t(batch));
    JSAMPROW pointers[16];
    for (int i = 0; i < batch && i < 16; ++i) pointers[i] = rows.data() + stride * size_t(i);
    while (d.output_scanline < height) {
        const uint32_t y0 = d.output_scanline;
        const JDIMENSION got = jpeg_read_scanlines(&d, pointers, JDIMENSION(std::min(batch, 16)));
        if (got == 0) return false;
        for (JDIMENSION i = 0; i < got; ++i) {
            const int sy = int(y0 + i);
            const uint8_t* rgb = pointers[i];
            if (turned == QImageIOHandler::TransformationNone) {
                SplitRgbPixels(cpu, rgb, width, r.row(sy), g.row(sy), b.row(sy));
                continue;
            }
            for (int sx = 0; sx < int(width); ++sx) {
                const QPoint u = o.UprightOf(sx, sy);
                r(u.x(), u.y()) = rgb[3 * sx];
                g(u.x(), u.y()) = rgb[3 * sx + 1];
                b(u.x(), u.y()) = rgb[3 * sx + 2];
            }
        }
    }
    jpeg_finish_decompress(&d);
    return !f.err.warned;
}

}  // namespace

bool ReadPlainJpeg(const QString& file, Plane& r, Plane& g, Plane& b, CpuLevel cpu,
                   QImageIOHandler::Transformations* turned, QByteArray* bytes) {
    if (!InputFileProblem(file).isEmpty()) return false;
    AllowLargePictures();
    QImageReader reader(file);
    if (reader.format() != "jpeg") return false;
    // How Qt's reader would turn it upright, from its own reading of the tag.
    const QImageIOHandler::Transformations how = reader.transformation();
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    QByteArray data;
    std::vector<uint8_t> rows;
    try {
        data = f.readAll();
        if (data.isEmpty()) return false;
        JpegFile jpeg;
        if (!DecodePlainJpeg(jpeg, data, how, r, g, b, rows, cpu)) return false;
    } catch (const std::bad_alloc&) {
        return false;
    }
    for (Plane* p : {&r, &g, &b}) p->Freeze();
    if (turned) *turned = how;
    if (bytes) *bytes = data;
    return true;
}

bool CanWriteFormat(const QByteArray& format) {
    return !format.isEmpty() && QImageWriter::supportedImageFormats().contains(format.toLower());
}

QByteArray FormatOfSuffix(const QString& file) {
    QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
    if (suffix == "jpg" || suffix == "jpe") suffix = "jpeg";
    if (suffix == "tif") suffix = "tiff";
    if (suffix.isEmpty()) return {};
    if (QImageReader::supportedImageFormats().contains(suffix) ||
        QImageWriter::supportedImageFormats().contains(suffix))
        return suffix;
    // Well-known picture formats that this Qt may not read or write at all.
    static const QByteArrayList known = {"gif", "tiff", "webp", "ico", "heic", "avif", "jxl", "tga", "psd"};
    return known.contains(suffix) ? suffix : QByteArray();
}

QString CheckOutputFile(const QString& file) {
    const std::string why = CheckOutputPath(QFile::encodeName(file).toStdString());
    return why.empty() ? QString() : QString("cannot write %1: %2").arg(file, QString::fromStdString(why));
}

bool SaveBytes(const QByteArray& bytes, const QString& file, QString* error) {
    const std::string why = WriteFileSafely(QFile::encodeName(file).toStdString(), bytes.constData(), size_t(bytes.size()));
    if (why.empty()) return true;
    if (error) *error = QString("cannot write %1: %2").arg(file, QString::fromStdString(why));
    return false;
}

QByteArray EncodePicture(const QImage& img, const QString& file, const QByteArray& format, QString* error) {
    if (!CanWriteFormat(format)) {
        if (error) *error = QString("cannot write %1: Quillon can't write %2 pictures").arg(file, QString(format).toUpper());
        return {};
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg" || format == "webp") writer.setQuality(95);
    if (!writer.write(img)) {
        if (error) *error = QString("cannot write %1: %2").arg(file, writer.errorString());
        return {};
    }
    buffer.close();
    return bytes;
}

bool SavePicture(const QImage& img, const QString& file, const QByteArray& format, QString* error) {
    if (!CanWriteFormat(format)) return !EncodePicture(img, file, format, error).isEmpty();
    // Checked before encoding: a refused file costs no time.
    if (const QString problem = CheckOutputFile(file); !problem.isEmpty()) {
        if (error) *error = problem;
        return false;
    }
    const QByteArray bytes = EncodePicture(img, file, format, error);
    return !bytes.isEmpty() && SaveBytes(bytes, file, error);
}

QImage ToStoredOrientation(const QImage& upright, QImageIOHandler::Transformations turned) {
    if (turned == QImageIOHandler::TransformationNone || upright.isNull()) return upright;
    const bool quarter = turned & QImageIOHandler::TransformationRotate90;
    const QSize size = quarter ? upright.size().transposed() : upright.size();
    QImage stored(size, upright.format());
    if (stored.isNull()) return {};
    stored.setColorTable(upright.colorTable());
    stored.setDotsPerMeterX(quarter ? upright.dotsPerMeterY() : upright.dotsPerMeterX());
    stored.setDotsPerMeterY(quarter ? upright.dotsPerMeterX() : upright.dotsPerMeterY());
    stored.setColorSpace(upright.colorSpace());
    for (const QString& key : upright.textKeys()) stored.setText(key, upright.text(key));
    const Orientation o{turned, size};
    const int depth = upright.depth();
    const int bytes = depth / 8;
    // Pixels move whole, so every depth and format comes back bit for bit.
    for (int sy = 0; sy < size.height(); ++sy) {
        uchar* row = stored.scanLine(sy);
        for (int sx = 0; sx < size.width(); ++sx) {
            const QPoint u = o.UprightOf(sx, sy);
            if (depth >= 8) std::memcpy(row + size_t(sx) * bytes, upright.constScanLine(u.y()) + size_t(u.x()) * bytes, size_t(bytes));
            else stored.setPixel(sx, sy, uint(upright.pixelIndex(u.x(), u.y())));
        }
    }
    return stored;
}

}  // namespace quillon
