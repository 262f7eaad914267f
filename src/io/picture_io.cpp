#include "io/picture_io.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <png.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <algorithm>
#include <climits>

#include "io/safe_write.h"

namespace quillon {

void AllowLargePictures() {
    // A limit the user set through Qt's own variable is kept.
    if (qEnvironmentVariableIsSet("QT_IMAGEIO_MAXALLOC")) return;
    // The machine's memory in MB, which no single picture can exceed anyway.
    const long long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    long long mb = (pages > 0 && pageSize > 0) ? pages / (1024 * 1024 / pageSize) : 0;
    if (mb <= 0) mb = 4096;
    QImageReader::setAllocationLimit(int(std::min<long long>(mb, INT_MAX)));
}

QImage ReadPictureFile(const QString& file, QByteArray* format, QString* why) {
    AllowLargePictures();
    QImageReader reader(file);
    reader.setAutoTransform(true);
    if (format) *format = reader.format();
    QImage img;
    try {
        img = reader.read();
    } catch (const std::bad_alloc&) {
        img = QImage();
    }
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
    // Qt's own limit on a decoded picture (4 bytes a pixel) stays the limit.
    const int limitMb = QImageReader::allocationLimit();
    if (limitMb > 0 && double(width) * double(height) * 4 > double(limitMb) * 1024 * 1024) return false;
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

bool SavePicture(const QImage& img, const QString& file, const QByteArray& format, QString* error) {
    if (!CanWriteFormat(format)) {
        if (error) *error = QString("cannot write %1: Quillon can't write %2 pictures").arg(file, QString(format).toUpper());
        return false;
    }
    // Checked before encoding: a refused file costs no time.
    if (const QString problem = CheckOutputFile(file); !problem.isEmpty()) {
        if (error) *error = problem;
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    if (format == "jpeg" || format == "webp") writer.setQuality(95);
    if (!writer.write(img)) {
        if (error) *error = QString("cannot write %1: %2").arg(file, writer.errorString());
        return false;
    }
    buffer.close();
    return SaveBytes(bytes, file, error);
}

}  // namespace quillon
