// The user's picture is never lost or degraded: failed writes keep the old
// file and say so with status 1, only regular files are replaced, and a
// picture comes back in its own format, alpha and depth.
#include <QBuffer>
#include <QCryptographicHash>
#include <QColorSpace>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <png.h>
#include <zlib.h>
#include <jpeglib.h>
// Exiv2 0.27's headers use std::auto_ptr.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop

#include <csetjmp>
#include <map>
#include <utime.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <thread>

#include "io/picture_io.h"
#include "io/png_write.h"
#include "host/file/file_host.h"

using quillon::Plane;
using quillon::ReadPlainJpeg;
using quillon::ReadPlainPng;

namespace {

struct Run {
    int status = -1;
    QString err;
};

QByteArray Hash(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Names of files a failed write could have left behind.
QStringList Leftovers(const QString& folder) {
    return QDir(folder).entryList({"*.quillon-*"}, QDir::Files | QDir::Hidden | QDir::System);
}

// A black (or red) stroke across the middle of a 48 x 32 picture.
QString StrokeScript(bool red) {
    return QString("set Red %1\nset Green 0\nset Blue 0\nset Size 3\n"
                   "down 1 0 6 16\nmove 1 0 12 15\nmove 1 0 18 17\nmove 1 0 24 16\nmove 1 0 30 15\n"
                   "move 1 0 36 16\nup 1 0 40 16\n")
        .arg(red ? 255 : 0);
}
const int kBandTop = 8, kBandBottom = 24;  // the stroke stays within these rows

QImage Gradient(QImage::Format format, int w = 48, int h = 32) {
    QImage img(w, h, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 16; ++i) table << qRgb(i * 16, 255 - i * 12, (i * 70) % 256);
        img.setColorTable(table);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) img.setPixel(x, y, uint((x / 3 + y) % 16));
        return img;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // 16-bit values that no 8-bit value times 257 gives, so a lost
            // precision shows.
            const quint16 r = quint16(x * 1361 + 77), g = quint16(y * 2039 + 301), b = quint16((x * y * 97 + 5) & 0xFFFF);
            const quint16 a = quint16(std::min(65535, x * 1400));  // 0 at the left edge
            img.setPixelColor(x, y, QColor::fromRgba64(r, g, b, img.hasAlphaChannel() ? a : 65535));
        }
    return img;
}

bool SameFullPixels(const QImage& a, const QImage& b) {
    return a.size() == b.size() &&
           a.convertToFormat(QImage::Format_RGBA64) == b.convertToFormat(QImage::Format_RGBA64);
}


// A PNG written by libpng itself, so that every filter, interlacing and
// ancillary chunk can be chosen. Rows are random bytes.
struct PngSpec {
    const char* name;
    int width, height, colour, depth;
    bool interlaced = false;
    bool transparentColour = false;
    bool gamma = false;
    bool rotatedByExif = false;
    int cutAt = 0;  // keep only this many bytes of the file
};

// Flips a bit of the zlib checksum at the end of the first IDAT chunk and
// gives the chunk its right CRC again.
bool SpoilDataCheck(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadWrite)) return false;
    QByteArray bytes = f.readAll();
    const qsizetype type = bytes.indexOf("IDAT");
    if (type < 4) return false;
    const auto u8 = [&](qsizetype i) { return uint32_t(uint8_t(bytes[i])); };
    const qsizetype length = qsizetype(u8(type - 4) << 24 | u8(type - 3) << 16 | u8(type - 2) << 8 | u8(type - 1));
    const qsizetype end = type + 4 + length;  // the CRC's place
    if (length < 4 || end + 4 > bytes.size()) return false;
    bytes[end - 1] = char(bytes[end - 1] ^ 1);
    uint32_t crc = 0xFFFFFFFFu;
    for (qsizetype i = type; i < end; ++i) {
        crc ^= u8(i);
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    crc ^= 0xFFFFFFFFu;
    for (int k = 0; k < 4; ++k) bytes[end + k] = char(crc >> (24 - 8 * k));
    return f.seek(0) && f.write(bytes) == bytes.size();
}

bool WritePng(const QString& path, const PngSpec& s) {
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colour,
                 s.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_ALL_FILTERS);
    if (s.transparentColour) {
        png_color_16 key{};
        key.red = 10;
        key.green = 20;
        key.blue = 30;
        png_set_tRNS(png, info, nullptr, 0, &key);
    }
    if (s.gamma) png_set_gAMA(png, info, 1 / 1.8);
    // Orientation 6: turned a quarter clockwise.
    static png_byte exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 6, 0, 0, 0, 0, 0, 0};
    if (s.rotatedByExif) png_set_eXIf_1(png, info, png_uint_32(sizeof exif), exif);
    png_write_info(png, info);
    const int channels = s.colour == PNG_COLOR_TYPE_RGB ? 3 : s.colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4 : 1;
    std::vector<png_byte> bytes(size_t(s.width) * channels * (s.depth / 8) * s.height);
    std::mt19937 random(uint32_t(s.width * 131 + s.height));
    for (png_byte& b : bytes) b = png_byte(random() % 7 == 0 ? 10 * (random() % 4) : random());
    std::vector<png_bytep> rows(size_t(s.height));
    for (int y = 0; y < s.height; ++y) rows[size_t(y)] = bytes.data() + bytes.size() / size_t(s.height) * size_t(y);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    if (s.cutAt > 0) QFile(path).resize(s.cutAt);
    return true;
}


// A picture with detail in every 8 x 8 block, so that any re-encoding shows.
QImage Photo(int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    std::mt19937 random(uint32_t(w * 7 + h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, qRgb((x * 5 + int(random() % 40)) & 255, (y * 4 + x + int(random() % 30)) & 255,
                                    (200 - x - y + int(random() % 50)) & 255));
    return img;
}

// A JPEG written by libjpeg itself, so that the sampling and the scans can
// be chosen (Qt's writer always subsamples 4:2:0), with a JFIF density of
// 300 dots per inch.
struct JpegKind {
    const char* name;
    int h, v;  // the luma's sampling factors; chroma is 1 x 1
    bool progressive;
    bool grey;
};

QByteArray JpegBytes(const QImage& picture, const JpegKind& k, int quality = 90) {
    const QImage img = picture.convertToFormat(k.grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = JDIMENSION(img.width());
    c.image_height = JDIMENSION(img.height());
    c.input_components = k.grey ? 1 : 3;
    c.in_color_space = k.grey ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, quality, TRUE);
    c.comp_info[0].h_samp_factor = k.h;
    c.comp_info[0].v_samp_factor = k.v;
    c.density_unit = 1;
    c.X_density = c.Y_density = 300;
    if (k.progressive) jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(img.constScanLine(int(c.next_scanline)));
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(size));
    std::free(out);
    return bytes;
}

// What libjpeg reads from a JPEG: its layout and tables, every block's DCT
// coefficients, and its pixels decoded block by block (no smoothing of the
// chroma across blocks, so that a block decodes the same whatever its
// neighbours hold).
struct JpegContents {
    bool ok = false;
    int width = 0, height = 0, components = 0, unitW = 8, unitH = 8;
    bool progressive = false;
    int densityUnit = 0, xDensity = 0, yDensity = 0;
    QList<int> sampling;                   // h, v of each component
    QList<QList<int>> quant;               // each component's table
    QList<int> blocksWide, blocksHigh;
    QList<std::vector<JCOEF>> coefficients;  // per component, 64 a block, row by row
    QImage pixels;
};

struct JpegJump {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
};
[[noreturn]] void JpegFail(j_common_ptr c) { std::longjmp(reinterpret_cast<JpegJump*>(c->err)->jump, 1); }

bool ReadJpegContents(const QByteArray& bytes, JpegContents* out) {
    jpeg_decompress_struct d;
    JpegJump err;
    d.err = jpeg_std_error(&err.mgr);
    err.mgr.error_exit = JpegFail;
    jpeg_create_decompress(&d);
    if (setjmp(err.jump)) {
        jpeg_destroy_decompress(&d);
        return false;
    }
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&d, TRUE);
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&d);
    out->width = int(d.image_width);
    out->height = int(d.image_height);
    out->components = d.num_components;
    out->progressive = d.progressive_mode;
    out->densityUnit = d.density_unit;
    out->xDensity = d.X_density;
    out->yDensity = d.Y_density;
    if (d.num_components > 1) out->unitW = 8 * d.max_h_samp_factor, out->unitH = 8 * d.max_v_samp_factor;
    for (int c = 0; c < d.num_components; ++c) {
        const jpeg_component_info& comp = d.comp_info[c];
        out->sampling << comp.h_samp_factor << comp.v_samp_factor;
        QList<int> table;
        for (int i = 0; i < DCTSIZE2; ++i) table << comp.quant_table->quantval[i];
        out->quant << table;
        const int wide = int(comp.width_in_blocks), high = int(comp.height_in_blocks);
        out->blocksWide << wide;
        out->blocksHigh << high;
        std::vector<JCOEF> all(size_t(wide) * high * DCTSIZE2);
        for (int by = 0; by < high; ++by) {
            JBLOCKARRAY row = d.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&d), arrays[c], JDIMENSION(by), 1, FALSE);
            std::memcpy(&all[size_t(by) * wide * DCTSIZE2], row[0], sizeof(JBLOCK) * size_t(wide));
        }
        out->coefficients << all;
    }
    jpeg_finish_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(bytes.constData()), (unsigned long)bytes.size());
    jpeg_read_header(&d, TRUE);
    d.do_fancy_upsampling = FALSE;
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_start_decompress(&d);
    out->pixels = QImage(int(d.output_width), int(d.output_height),
                         d.num_components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = out->pixels.scanLine(int(d.output_scanline));
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    out->ok = true;
    return true;
}

JpegContents ReadJpeg(const QString& path) {
    QFile f(path);
    JpegContents contents;
    if (f.open(QIODevice::ReadOnly)) ReadJpegContents(f.readAll(), &contents);
    return contents;
}

std::string Local(const QString& path) { return QFile::encodeName(path).toStdString(); }

// A camera's metadata, as Exiv2 writes it: EXIF with the camera, the date,
// the artist, GPS and an orientation; XMP; IPTC; an Adobe RGB profile.
void AddCameraMetadata(const QString& path, int orientation) {
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(Local(path));
    image->readMetadata();
    Exiv2::ExifData& exif = image->exifData();
    exif["Exif.Image.Make"] = std::string("Quillon Test Camera");
    exif["Exif.Image.Model"] = std::string("QT-1");
    exif["Exif.Image.Artist"] = std::string("Ada Painter");
    exif["Exif.Photo.DateTimeOriginal"] = std::string("2021:06:15 14:30:00");
    exif["Exif.Image.Orientation"] = uint16_t(orientation);
    exif["Exif.GPSInfo.GPSLatitudeRef"] = std::string("N");
    exif["Exif.GPSInfo.GPSLongitudeRef"] = std::string("W");
    for (auto [key, value] : {std::pair{"Exif.GPSInfo.GPSLatitude", "48/1 23/1 2959/100"},
                              std::pair{"Exif.GPSInfo.GPSLongitude", "4/1 29/1 1234/100"}}) {
        Exiv2::Value::AutoPtr v = Exiv2::Value::create(Exiv2::unsignedRational);
        v->read(value);
        exif.add(Exiv2::ExifKey(key), v.get());
    }
    image->xmpData()["Xmp.photoshop.City"] = std::string("Brest");
    image->iptcData()["Iptc.Application2.Caption"] = std::string("Harbour at dusk");
    const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    Exiv2::DataBuf profile(reinterpret_cast<const Exiv2::byte*>(icc.constData()), long(icc.size()));
    image->setIccProfile(profile);
    image->writeMetadata();
}

// Every EXIF, XMP and IPTC entry of a file as Exiv2 reads it, and its ICC
// profile.
std::map<std::string, std::string> Metadata(const QString& path) {
    std::map<std::string, std::string> all;
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(Local(path));
    image->readMetadata();
    for (const Exiv2::Exifdatum& d : image->exifData()) all[d.key()] = d.toString();
    for (const Exiv2::Xmpdatum& d : image->xmpData()) all[d.key()] = d.toString();
    for (const Exiv2::Iptcdatum& d : image->iptcData()) all[d.key()] = d.toString();
    if (image->iccProfileDefined())
        all["icc"] = std::string(reinterpret_cast<const char*>(image->iccProfile()->pData_), size_t(image->iccProfile()->size_));
    return all;
}

// Every ancillary field of a PNG that libpng reads, one line each.
QStringList PngMetadata(const QString& path) {
    QStringList lines;
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!f) return {"unreadable"};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_infop end = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &end);
        std::fclose(f);
        return {"broken"};
    }
    png_init_io(png, f);
    png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 length = 0;
    if (png_get_iCCP(png, info, &name, &compression, &profile, &length))
        lines << QString("iCCP %1 ").arg(name) +
                     QCryptographicHash::hash(QByteArray(reinterpret_cast<char*>(profile), int(length)),
                                              QCryptographicHash::Sha256).toHex();
    png_textp text = nullptr;
    int texts = 0;
    png_get_text(png, info, &text, &texts);
    for (int i = 0; i < texts; ++i)
        lines << QString("text %1 %2 %3=%4").arg(text[i].compression).arg(text[i].lang ? text[i].lang : "")
                     .arg(text[i].key, QString::fromUtf8(text[i].text));
    png_uint_32 xres = 0, yres = 0;
    int unit = 0;
    if (png_get_pHYs(png, info, &xres, &yres, &unit)) lines << QString("pHYs %1 %2 %3").arg(xres).arg(yres).arg(unit);
    double gamma = 0;
    if (png_get_gAMA(png, info, &gamma)) lines << QString("gAMA %1").arg(gamma);
    double wx, wy, rx, ry, gx, gy, bx, by;
    if (png_get_cHRM(png, info, &wx, &wy, &rx, &ry, &gx, &gy, &bx, &by))
        lines << QString("cHRM %1 %2 %3 %4 %5 %6 %7 %8").arg(wx).arg(wy).arg(rx).arg(ry).arg(gx).arg(gy).arg(bx).arg(by);
    int intent = 0;
    if (png_get_sRGB(png, info, &intent)) lines << QString("sRGB %1").arg(intent);
    png_color_16p background = nullptr;
    if (png_get_bKGD(png, info, &background))
        lines << QString("bKGD %1 %2 %3 %4").arg(background->red).arg(background->green).arg(background->blue).arg(background->gray);
    png_bytep exif = nullptr;
    png_uint_32 exifLength = 0;
    if (png_get_eXIf_1(png, info, &exifLength, &exif))
        lines << "eXIf " + QByteArray(reinterpret_cast<char*>(exif), int(exifLength)).toHex();
    png_destroy_read_struct(&png, &info, &end);
    std::fclose(f);
    return lines;
}

// A PNG carrying what a picture carries besides its pixels: 8-bit RGB with
// a colour profile, text of each kind, 300 dots per inch, a background and
// a time; or 16-bit RGBA with gamma, chromaticities, a rendering intent,
// EXIF and text after the pixels.
bool WriteMetadataPng(const QString& path, bool deep) {
    const QImage img = Gradient(deep ? QImage::Format_RGBA64 : QImage::Format_RGB32).convertToFormat(
        deep ? QImage::Format_RGBA64 : QImage::Format_RGB888);
    std::FILE* f = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(img.width()), png_uint_32(img.height()), deep ? 16 : 8,
                 deep ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    static const QByteArray icc = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    png_text texts[3] = {};
    char title[] = "Title", titleText[] = "Harbour at dusk", description[] = "Description",
         author[] = "Author", authorText[] = "Zo\xc3\xab Painter", lang[] = "fr";
    QByteArray longText = QByteArray("Boats in the harbour, painted over. ").repeated(20);
    texts[0] = {PNG_TEXT_COMPRESSION_NONE, title, titleText, 0, 0, nullptr, nullptr};
    texts[1] = {PNG_TEXT_COMPRESSION_zTXt, description, longText.data(), 0, 0, nullptr, nullptr};
    texts[2] = {PNG_ITXT_COMPRESSION_NONE, author, authorText, 0, 0, lang, nullptr};
    if (!deep) {
        png_set_iCCP(png, info, "Adobe RGB (1998)", 0, reinterpret_cast<png_const_bytep>(icc.constData()),
                     png_uint_32(icc.size()));
        png_set_text(png, info, texts, 3);
        png_set_pHYs(png, info, 11811, 11811, PNG_RESOLUTION_METER);
        png_color_16 background{};
        background.red = 12, background.green = 200, background.blue = 77;
        png_set_bKGD(png, info, &background);
        png_time when{2021, 6, 15, 14, 30, 0};
        png_set_tIME(png, info, &when);
    } else {
        png_set_gAMA(png, info, 1 / 2.2);
        png_set_cHRM(png, info, 0.3127, 0.329, 0.64, 0.33, 0.3, 0.6, 0.15, 0.06);
        png_set_sRGB(png, info, PNG_sRGB_INTENT_PERCEPTUAL);
        png_set_pHYs(png, info, 5906, 3543, PNG_RESOLUTION_METER);
        // Orientation 1 and an artist.
        static png_byte exif[] = {'M', 'M', 0, 42, 0, 0, 0, 8, 0, 2, 0x01, 0x12, 0, 3, 0, 0, 0, 1, 0, 1, 0, 0,
                                  0x01, 0x3b, 0, 2, 0, 0, 0, 4, 'A', 'd', 'a', 0, 0, 0, 0, 0};
        png_set_eXIf_1(png, info, png_uint_32(sizeof exif), exif);
    }
    png_write_info(png, info);
    if (deep && QSysInfo::ByteOrder == QSysInfo::LittleEndian) png_set_swap(png);
    for (int y = 0; y < img.height(); ++y) png_write_row(png, img.constScanLine(y));
    if (deep) png_set_text(png, info, texts, 3);  // after the pixels
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    return true;
}

// Sets a file's modification time to 1 January 2001.
// The chunk types of a PNG in their order, runs of IDAT as one.
QStringList PngChunkTypes(const QByteArray& png) {
    QStringList types;
    for (qsizetype at = 8; at + 12 <= png.size();) {
        const auto u8 = [&](qsizetype i) { return uint32_t(uint8_t(png[i])); };
        const qsizetype length = qsizetype(u8(at) << 24 | u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3));
        const QString type = QString::fromLatin1(png.mid(at + 4, 4));
        if (types.isEmpty() || type != "IDAT" || types.last() != "IDAT") types << type;
        at += length + 12;
    }
    return types;
}

QByteArray QtPng(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(img);
    return bytes;
}

// Where the planes differ from Qt's reading of the file (turned upright as
// Qt turns it); empty when they agree.
QString DifferenceFromQt(const QString& path, const Plane& r, const Plane& g, const Plane& b) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QImage qt = reader.read().convertToFormat(QImage::Format_RGB32);
    if (qt.isNull()) return "Qt can't read it";
    if (QSize(r.width(), r.height()) != qt.size())
        return QString("size %1 x %2, Qt's %3 x %4").arg(r.width()).arg(r.height()).arg(qt.width()).arg(qt.height());
    for (int y = 0; y < qt.height(); ++y)
        for (int x = 0; x < qt.width(); ++x) {
            const QRgb p = qt.pixel(x, y);
            if (r(x, y) != qRed(p) || g(x, y) != qGreen(p) || b(x, y) != qBlue(p))
                return QString("pixel %1,%2").arg(x).arg(y);
        }
    return {};
}

bool MakeOld(const QString& path) {
    const utimbuf times{978307200, 978307200};
    return ::utime(QFile::encodeName(path).constData(), &times) == 0;
}
time_t ModifiedAt(const QString& path) {
    struct stat st;
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mtime : 0;
}

}  // namespace

class FileSafetyTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // A run that has not ended after `seconds` is stopped: status -1.
    Run Quillon(const QStringList& args, const QStringList& env = {}, int seconds = 120) {
        QProcess p;
        p.setWorkingDirectory(dir.path());
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
        p.setProcessEnvironment(e);
        p.start(QUILLON_BIN, args);
        if (!p.waitForFinished(seconds * 1000)) {
            p.kill();
            p.waitForFinished();
            return {-1, "still running after " + QString::number(seconds) + " s"};
        }
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardError())};
    }
    QString Write(const QString& name, const QString& text) {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(text.toUtf8());
        return path;
    }
    static bool Root() { return ::geteuid() == 0; }
    // A small filesystem of its own, mounted for one case; false where the
    // machine does not allow it.
    static bool Mount(const QString& folder, const QString& options) {
        return QProcess::execute("mount", {"-t", "tmpfs", "-o", options, "tmpfs", folder}) == 0;
    }
    static void Unmount(const QString& folder) { QProcess::execute("umount", {folder}); }
    // Unmounts however the case ends.
    struct Mounted {
        QString folder;
        ~Mounted() {
            if (!folder.isEmpty()) Unmount(folder);
        }
    };

private slots:
    // Each way a write can fail: the old file stays byte for byte, no
    // temporary file is left, the message names the file, the status is 1.
    void aFailedWriteKeepsTheOldFile() {
        struct Case {
            const char* name;
            // Prepares the folder; returns extra environment, or false to skip.
            std::function<bool(const QString& folder, QStringList& env)> prepare;
            std::function<void(const QString& folder)> undo;
            const char* says;
        };
        const QString painted = Write("paint.qsc", StrokeScript(false));
        const Case cases[] = {
            {"full disk",
             [](const QString& folder, QStringList& env) {
                 if (Root() && Mount(folder, "size=64k")) return true;
                 env << "QUILLON_FAIL_WRITES_AFTER=100";  // no tmpfs here: fail at the file layer
                 return true;
             },
             [](const QString& folder) { Unmount(folder); }, "No space left on device"},
            {"read-only folder",
             [](const QString& folder, QStringList&) {
                 if (Root()) return Mount(folder, "size=1m");  // remounted read-only below
                 return QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
             },
             [](const QString& folder) {
                 QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
                 Unmount(folder);
             },
             ""},
            {"read-only file", [](const QString&, QStringList&) { return true; }, [](const QString&) {}, "read-only"},
        };
        for (const Case& c : cases) {
            const QString folder = dir.filePath(QString(c.name).replace(' ', '-'));
            QDir().mkpath(folder);
            QStringList env;
            if (!c.prepare(folder, env)) {
                qWarning("%s: not possible on this machine, skipped", c.name);
                continue;
            }
            const QString image = folder + "/picture.png";
            QVERIFY(Gradient(QImage::Format_RGB32).save(image));
            if (QString(c.name) == "full disk" && env.isEmpty()) {
                // Fill what is left of the small disk.
                QFile filler(folder + "/filler");
                filler.open(QIODevice::WriteOnly);
                while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {}
            }
            if (QString(c.name) == "read-only folder" && Root())
                QVERIFY(QProcess::execute("mount", {"-o", "remount,ro", folder}) == 0);
            if (QString(c.name) == "read-only file") QFile::setPermissions(image, QFile::ReadOwner | QFile::ReadGroup);
            const QByteArray before = Hash(image);

            const Run r = Quillon({"--script", painted, image}, env);
            const QByteArray after = Hash(image);
            const QStringList left = Leftovers(folder);
            c.undo(folder);
            QVERIFY2(r.status == 1, qPrintable(QString("%1: status %2: %3").arg(c.name).arg(r.status).arg(r.err)));
            QVERIFY2(r.err.contains("cannot write " + image) && r.err.contains(c.says), qPrintable(c.name + (": " + r.err)));
            QVERIFY2(r.err.contains("the picture was not saved"), qPrintable(r.err));
            QCOMPARE(after, before);
            QVERIFY2(left.isEmpty(), qPrintable(left.join(' ')));
        }
    }

    // The session's other outputs fail the same way on a full disk.
    void scriptOutputsOnAFullDiskFail() {
        const QString folder = dir.filePath("full-outputs");
        QDir().mkpath(folder);
        QStringList env;
        const bool mounted = Root() && Mount(folder, "size=64k");
        const Mounted guard{mounted ? folder : QString()};
        const QStringList lines = {"save " + folder + "/s.png", "dump " + folder + "/d.json",
                                   "grab canvas " + folder + "/g.png"};
        QStringList olds;
        for (const QString& line : lines) olds << line.section(' ', -1);
        for (const char* option : {"timings", "record"}) olds << folder + "/" + option + ".txt";
        for (const QString& file : olds) {
            QFile old(file);
            QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old contents") == 12 && old.flush());
        }
        if (mounted) {
            QFile filler(folder + "/filler");
            filler.open(QIODevice::WriteOnly);
            while (filler.write(QByteArray(4096, 'x')) == 4096 && filler.flush()) {}
        } else {
            env << "QUILLON_FAIL_WRITES_AFTER=10";
        }
        for (const QString& line : lines) {
            const QString file = line.section(' ', -1);
            const Run r = Quillon({"--script", Write("out.qsc", StrokeScript(false) + line + "\n")}, env);
            QCOMPARE(r.status, 1);
            QVERIFY2(r.err.startsWith("script:") && r.err.contains("cannot write " + file), qPrintable(r.err));
            QFile now(file);
            QVERIFY(now.open(QIODevice::ReadOnly));
            QCOMPARE(now.readAll(), QByteArray("old contents"));
        }
        const Run r = Quillon({"--script", Write("d.qsc", "keypress 117\n"), "--dump-state", folder + "/state.json"}, env);
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains("cannot write " + folder + "/state.json"), qPrintable(r.err));
        // The timings and the recording too: the old file stays whole, and
        // the reason is the system's.
        for (const char* option : {"--timings", "--record"}) {
            const QString file = folder + "/" + QString(option).mid(2) + ".txt";
            QFile old(file);
            const Run o = Quillon({option, file, "--script", Write("o.qsc", StrokeScript(false))}, env);
            QVERIFY2(o.status == 1 && o.err.contains("cannot write " + file + ": No space left on device"),
                     qPrintable(QString("%1: %2 %3").arg(option).arg(o.status).arg(o.err)));
            QVERIFY(old.open(QIODevice::ReadOnly));
            QCOMPARE(old.readAll(), QByteArray("old contents"));
            old.close();
        }
        QVERIFY(Leftovers(folder).isEmpty());
    }

    // A recording killed midway (kill -9) leaves the old recording as it was;
    // its temporary file, named with the dead process's id, goes the next
    // time that file is written. A temporary file of a live process stays.
    void aKilledWriterLeavesTheOldFileAndItsTemporaryGoesNextTime() {
        const QString folder = dir.filePath("killed");
        QDir().mkpath(folder);
        const QString record = folder + "/session.qsc";
        QFile old(record);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("# the old recording\n") > 0);
        old.close();
        const QByteArray before = Hash(record);
        QString moves = "down 1 0 10 10\n";
        for (int i = 0; i < 40000; ++i) moves += QString("move 1 0 %1 %2\n").arg(10 + i % 600).arg(10 + i % 400);
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QUILLON_BIN, {"--record", record, "--script", Write("long.qsc", moves)});
        QVERIFY(p.waitForStarted());
        for (int i = 0; i < 1000 && Leftovers(folder).isEmpty(); ++i) QThread::msleep(10);
        const QStringList during = Leftovers(folder);
        QVERIFY2(during.size() == 1 && during[0].contains(QString("-%1-").arg(p.processId())), qPrintable(during.join(' ')));
        ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished();
        QCOMPARE(Hash(record), before);
        QCOMPARE(Leftovers(folder), during);
        // A live process's temporary file (this test's) is never touched.
        const QString live = folder + QString("/.session.qsc.quillon-%1-abcdef").arg(::getpid());
        QFile(live).open(QIODevice::WriteOnly);
        const Run r = Quillon({"--record", record, "--script", Write("short.qsc", "keypress 117\n")});
        QCOMPARE(r.status, 0);
        QCOMPARE(Leftovers(folder), QStringList{QFileInfo(live).fileName()});
        QFile now(record);
        QVERIFY(now.open(QIODevice::ReadOnly));
        QVERIFY(now.readAll().contains("keypress 117"));
    }

    // Only regular files are replaced; a link is written through and kept.
    void onlyRegularFilesAreReplaced() {
        const QString image = dir.filePath("kinds.png");
        QVERIFY(Gradient(QImage::Format_RGB32).save(image));
        const QString script = Write("kinds.qsc", StrokeScript(false));
        QDir().mkpath(dir.filePath("a-folder"));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("a-fifo")).constData(), 0644) == 0);
        // A private device node beside the test's files, never the real /dev ones.
        const bool node = Root() && ::mknod(QFile::encodeName(dir.filePath("a-node")).constData(),
                                            S_IFCHR | 0666, makedev(1, 3)) == 0;
        struct Case { const char* file; const char* says; };
        QList<Case> cases = {{"a-folder", "it is a directory"}, {"a-fifo", "it is a FIFO"}};
        if (node) cases << Case{"a-node", "it is a device node"};
        for (const Case& c : cases)
            for (const char* option : {"--output", "--dump-state", "--record", "--timings"}) {
                const QString target = dir.filePath(c.file);
                const Run r = Quillon({option, target, "--script", script, image});
                QVERIFY2(r.status == 1 && r.err.contains("cannot write " + target + ": " + c.says),
                         qPrintable(QString("%1 %2: %3 %4").arg(option, c.file).arg(r.status).arg(r.err)));
            }
        QFileInfo fifo(dir.filePath("a-fifo")), folder(dir.filePath("a-folder"));
        QVERIFY(!fifo.isFile() && folder.isDir());
        if (node) {
            struct stat st;
            QVERIFY(::stat(QFile::encodeName(dir.filePath("a-node")).constData(), &st) == 0 && S_ISCHR(st.st_mode));
        }

        // Through a link: the target gets the picture, the link stays a link.
        const QString target = dir.filePath("target.png"), link = dir.filePath("link.png");
        QVERIFY(QFile::copy(image, target));
        QVERIFY(QFile::link("target.png", link));
        const Run r = Quillon({"--output", link, "--script", script, image});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(Hash(target) != Hash(image));
        QVERIFY(!QImage(target).isNull());
        // The same for the dump, through a link to a file not made yet.
        QVERIFY(QFile::link("state.json", dir.filePath("state-link.json")));
        QCOMPARE(Quillon({"--dump-state", dir.filePath("state-link.json"), "--script", script}).status, 0);
        QVERIFY(QFileInfo(dir.filePath("state-link.json")).isSymLink() && QFileInfo(dir.filePath("state.json")).size() > 0);
    }

    // Only regular files are read as pictures: a folder, a FIFO (which
    // would block whoever opens it) or a missing file as the picture, the
    // paper or a script's host picture gets one line naming the file and
    // the reason, at once; a bad wallpaper is left out with that line.
    void onlyRegularFilesAreRead() {
        const QString image = dir.filePath("readable.png");
        QVERIFY(Gradient(QImage::Format_RGB32).save(image));
        QDir().mkpath(dir.filePath("in-folder"));
        QVERIFY(::mkfifo(QFile::encodeName(dir.filePath("in-fifo")).constData(), 0644) == 0);
        struct Kind { const char* file; const char* says; };
        const Kind kinds[] = {{"in-folder", "it is a directory"},
                              {"in-fifo", "it is a FIFO"},
                              {"in-missing.png", "No such file or directory"}};
        for (const Kind& k : kinds) {
            const QString input = dir.filePath(k.file);
            const QString reason = "cannot read " + input + ": " + k.says;
            struct Role { QStringList args; int status; QString says; };
            const QString script = Write("host.qsc", "host-image \"" + input + "\"\n");
            const Role roles[] = {
                {{"--script", Write("none.qsc", "\n"), input}, 1, "quillon: " + reason},
                {{"--paper", input, "--script", Write("none.qsc", "\n"), image}, 1, "quillon: " + reason},
                {{"--script", script, image}, 1, "script:1: " + reason},
                {{"--wallpaper", input, "--script", Write("none.qsc", "\n")}, 0,
                 "quillon: cannot read wallpaper " + input + ": " + k.says + "; going on without it"},
            };
            for (const Role& role : roles) {
                const Run r = Quillon(role.args, {}, 20);
                QVERIFY2(r.status == role.status && r.err.trimmed() == role.says,
                         qPrintable(QString("%1: %2 %3").arg(role.args.join(' ')).arg(r.status).arg(r.err)));
            }
        }
        QVERIFY(!QFileInfo(dir.filePath("in-fifo")).isFile());
    }

    // Unpainted, every kind of picture comes back pixel for pixel, at its own
    // depth; painted, only the painted pixels change and alpha never does.
    void picturesComeBackAsTheyWentIn() {
        struct Kind {
            const char* name;
            QImage picture;     // null: a fixture file
            const char* fixture;
            const char* widenedBy;  // the paint that widens it, if any
        };
        const QString data = QString(QUILLON_TEST_DATA) + "/pictures/";
        const Kind kinds[] = {
            {"rgb.png", Gradient(QImage::Format_RGB32), nullptr, nullptr},
            {"rgba.png", Gradient(QImage::Format_ARGB32), nullptr, nullptr},
            {"grey.png", Gradient(QImage::Format_Grayscale8), nullptr, "red"},
            {"grey-alpha.png", QImage(), "grey-alpha.png", nullptr},
            {"rgba16.png", Gradient(QImage::Format_RGBA64), nullptr, nullptr},
            {"grey16.png", Gradient(QImage::Format_Grayscale16), nullptr, "red"},
            {"palette.png", Gradient(QImage::Format_Indexed8), nullptr, nullptr},
            {"picture.bmp", Gradient(QImage::Format_RGB32), nullptr, nullptr},
        };
        for (const Kind& k : kinds) {
            const QString original = dir.filePath(QString("orig-") + k.name);
            QFile::remove(original);
            if (k.fixture) QVERIFY(QFile::copy(data + k.fixture, original));
            else QVERIFY(k.picture.save(original));
            QFile::setPermissions(original, QFile::ReadOwner | QFile::WriteOwner);
            const QImage in(original);
            QVERIFY(!in.isNull());

            for (const char* paint : {"none", "black", "red"}) {
                const QString copy = dir.filePath(QString(paint) + "-" + k.name);
                QFile::remove(copy);
                QVERIFY(QFile::copy(original, copy));
                QFile::setPermissions(copy, QFile::ReadOwner | QFile::WriteOwner);
                const QString script = Write("kind.qsc", QString(paint) == "none" ? "keypress 117\n"
                                                                                   : StrokeScript(QString(paint) == "red"));
                const Run r = Quillon({"--script", script, copy});
                const QString what = QString("%1, %2 paint: %3").arg(k.name, paint, r.err);
                QVERIFY2(r.status == 0, qPrintable(what));
                const QImage out(copy);
                QVERIFY2(!out.isNull(), qPrintable(what));
                QCOMPARE(QImageReader(copy).format(), QImageReader(original).format());
                const bool widened = k.widenedBy && QString(paint) == k.widenedBy;
                QVERIFY2(r.err.contains("written as RGB") == widened, qPrintable(what));
                if (!widened) QVERIFY2(out.format() == in.format(), qPrintable(what + QString(" format %1").arg(out.format())));
                if (QString(paint) == "none") {
                    QVERIFY2(SameFullPixels(in, out), qPrintable(what));
                    continue;
                }
                const QImage a = in.convertToFormat(QImage::Format_RGBA64), b = out.convertToFormat(QImage::Format_RGBA64);
                int changed = 0;
                for (int y = 0; y < a.height(); ++y)
                    for (int x = 0; x < a.width(); ++x) {
                        const QRgba64 p = reinterpret_cast<const QRgba64*>(a.constScanLine(y))[x];
                        const QRgba64 q = reinterpret_cast<const QRgba64*>(b.constScanLine(y))[x];
                        QVERIFY2(p.alpha() == q.alpha(), qPrintable(what + QString(" alpha at %1,%2").arg(x).arg(y)));
                        if (p == q) continue;
                        ++changed;
                        QVERIFY2(y >= kBandTop && y <= kBandBottom, qPrintable(what + QString(" changed %1,%2").arg(x).arg(y)));
                    }
                QVERIFY2(changed > 20, qPrintable(what));
            }
        }
    }

    // Opaque 8-bit RGB PNGs are read straight into the planes, with exactly
    // the pixels Qt's reader gives (widths around the 16-pixel steps); every
    // other kind, and every damaged file, is left to Qt's reader.
    void plainPngsReadStraightIntoPlanes() {
        const int rgb = PNG_COLOR_TYPE_RGB;
        const PngSpec cases[] = {
            {"w1", 1, 5, rgb, 8},
            {"w15", 15, 9, rgb, 8},
            {"w16", 16, 3, rgb, 8},
            {"w17", 17, 11, rgb, 8},
            {"w100", 100, 40, rgb, 8, false, false, true},
        };
        for (const PngSpec& c : cases) {
            const QString path = dir.filePath(QString("plain-%1.png").arg(c.name));
            QVERIFY(WritePng(path, c));
            Plane r, g, b;
            QVERIFY2(ReadPlainPng(path, r, g, b, quillon::DetectCpuLevel()), c.name);
            QImageReader reader(path);
            reader.setAutoTransform(true);
            const QImage qt = reader.read().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(r.width(), qt.width());
            QCOMPARE(r.height(), qt.height());
            for (int y = 0; y < qt.height(); ++y)
                for (int x = 0; x < qt.width(); ++x) {
                    const QRgb p = qt.pixel(x, y);
                    QVERIFY2(r(x, y) == qRed(p) && g(x, y) == qGreen(p) && b(x, y) == qBlue(p),
                             qPrintable(QString("%1 at %2,%3").arg(c.name).arg(x).arg(y)));
                }
        }
        const PngSpec others[] = {
            {"rgba", 20, 10, PNG_COLOR_TYPE_RGB_ALPHA, 8},
            {"grey", 20, 10, PNG_COLOR_TYPE_GRAY, 8},
            {"rgb16", 20, 10, rgb, 16},
            {"interlaced", 20, 10, rgb, 8, true},
            {"colour-key", 20, 10, rgb, 8, false, true},
            {"orientation", 33, 20, rgb, 8, false, false, false, true},
            {"cut-in-rows", 300, 200, rgb, 8, false, false, false, false, 2000},
            {"cut-before-end", 20, 10, rgb, 8, false, false, false, false, -12},
        };
        for (PngSpec c : others) {
            const QString path = dir.filePath(QString("other-%1.png").arg(c.name));
            if (c.cutAt < 0) {
                QVERIFY(WritePng(path, {c.name, c.width, c.height, c.colour, c.depth}));
                c.cutAt = int(QFileInfo(path).size()) + c.cutAt;
            }
            QVERIFY(WritePng(path, c));
            Plane r, g, b;
            QVERIFY2(!ReadPlainPng(path, r, g, b, quillon::DetectCpuLevel()), c.name);
        }
        Plane r, g, b;
        // Right chunk checksums round image data that inflates to a wrong
        // checksum of its own: refused here as Qt's reader refuses it.
        const QString badData = dir.filePath("other-bad-data-check.png");
        QVERIFY(WritePng(badData, {"bad-data-check", 20, 10, rgb, 8}));
        QVERIFY(SpoilDataCheck(badData));
        QVERIFY(!ReadPlainPng(badData, r, g, b, quillon::DetectCpuLevel()));
        QVERIFY(QImage(badData).isNull());
        QVERIFY(!ReadPlainPng(Write("not-a-png.png", "hello"), r, g, b, quillon::DetectCpuLevel()));
        QVERIFY(!ReadPlainPng(dir.filePath("missing.png"), r, g, b, quillon::DetectCpuLevel()));
    }

    // Colour JPEGs of every sampling, scan kind and orientation are decoded
    // straight into the planes with exactly the pixels Qt's reader gives;
    // grey, CMYK and damaged ones are left to Qt's reader.
    void colourJpegsReadStraightIntoPlanes() {
        struct Case {
            const char* name;
            JpegKind kind;
            int width, height;
            int orientation;  // 0: no EXIF
        };
        const Case cases[] = {
            {"444", {"444", 1, 1, false, false}, 37, 23, 0},
            {"422", {"422", 2, 1, false, false}, 41, 19, 0},
            {"420", {"420", 2, 2, false, false}, 50, 34, 0},
            {"440", {"440", 1, 2, false, false}, 17, 33, 0},
            {"420-tiny", {"420", 2, 2, false, false}, 1, 1, 0},
            {"420-progressive", {"420p", 2, 2, true, false}, 45, 31, 0},
            {"444-progressive", {"444p", 1, 1, true, false}, 29, 18, 0},
        };
        QList<Case> all(std::begin(cases), std::end(cases));
        for (int orientation = 1; orientation <= 8; ++orientation)
            all << Case{"420-oriented", {"420", 2, 2, false, false}, 43, 27, orientation};
        for (const Case& c : all) {
            const QString what = QString("%1 orientation %2").arg(c.name).arg(c.orientation);
            const QString path = dir.filePath(QString("straight-%1-%2.jpg").arg(c.name).arg(c.orientation));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(JpegBytes(Photo(c.width, c.height), c.kind, 85));
            f.close();
            if (c.orientation) AddCameraMetadata(path, c.orientation);
            Plane r, g, b;
            QImageIOHandler::Transformations turned;
            QByteArray bytes;
            QVERIFY2(ReadPlainJpeg(path, r, g, b, quillon::DetectCpuLevel(), &turned, &bytes), qPrintable(what));
            QVERIFY2(DifferenceFromQt(path, r, g, b).isEmpty(), qPrintable(what + ": " + DifferenceFromQt(path, r, g, b)));
            QImageReader reader(path);
            QCOMPARE(turned, reader.transformation());
            QCOMPARE(bytes.size(), QFileInfo(path).size());
        }
        // Left to Qt's reader: grey, CMYK, cut short, not a JPEG.
        const QString grey = dir.filePath("straight-grey.jpg"), cmyk = dir.filePath("straight-cmyk.jpg"),
                      cut = dir.filePath("straight-cut.jpg");
        QFile g(grey);
        QVERIFY(g.open(QIODevice::WriteOnly | QIODevice::Truncate));
        g.write(JpegBytes(Photo(30, 20), {"grey", 1, 1, false, true}));
        g.close();
        {
            jpeg_compress_struct c;
            jpeg_error_mgr err;
            c.err = jpeg_std_error(&err);
            jpeg_create_compress(&c);
            unsigned char* out = nullptr;
            unsigned long size = 0;
            jpeg_mem_dest(&c, &out, &size);
            c.image_width = 30;
            c.image_height = 20;
            c.input_components = 4;
            c.in_color_space = JCS_CMYK;
            jpeg_set_defaults(&c);
            jpeg_start_compress(&c, TRUE);
            std::vector<JSAMPLE> row(30 * 4);
            for (int y = 0; y < 20; ++y) {
                for (int i = 0; i < 30 * 4; ++i) row[size_t(i)] = JSAMPLE((i * 9 + y * 13) & 255);
                JSAMPROW p = row.data();
                jpeg_write_scanlines(&c, &p, 1);
            }
            jpeg_finish_compress(&c);
            jpeg_destroy_compress(&c);
            QFile m(cmyk);
            QVERIFY(m.open(QIODevice::WriteOnly | QIODevice::Truncate));
            m.write(reinterpret_cast<const char*>(out), qint64(size));
            std::free(out);
        }
        QVERIFY(!QImage(cmyk).isNull());
        const QByteArray whole = JpegBytes(Photo(64, 64), {"420", 2, 2, false, false});
        QFile k(cut);
        QVERIFY(k.open(QIODevice::WriteOnly | QIODevice::Truncate));
        k.write(whole.left(whole.size() / 2));
        k.close();
        QVERIFY(!QImage(cut).isNull());  // Qt's reader fills in the rest
        for (const QString& path : {grey, cmyk, cut, Write("not-a-jpeg.jpg", "hello"), dir.filePath("missing.jpg")}) {
            Plane r, g, b;
            QVERIFY2(!ReadPlainJpeg(path, r, g, b, quillon::DetectCpuLevel(), nullptr, nullptr), qPrintable(path));
        }
        // And the program paints on the same pixels: saved untouched as PNG,
        // each picture is Qt's reading of it.
        for (const QString& path : {dir.filePath("straight-420-0.jpg"), dir.filePath("straight-420-oriented-6.jpg"),
                                    grey, cut}) {
            const QString out = dir.filePath("straight-out.png");
            QFile::remove(out);
            const Run r = Quillon({"--script", Write("s.qsc", "save " + out + "\n"), path});
            QVERIFY2(r.status == 0, qPrintable(r.err));
            QImageReader reader(path);
            reader.setAutoTransform(true);
            QCOMPARE(QImage(out).convertToFormat(QImage::Format_RGB32),
                     reader.read().convertToFormat(QImage::Format_RGB32));
        }
    }

    // Quillon's PNG writer: every filter, and the choice per row, decode to
    // the very pixels written, in the colour type and with the chunks Qt's
    // writer gives the same image.
    void pngsWrittenQuicklyDecodeToTheirPixels() {
        struct Case {
            const char* name;
            QImage img;
        };
        QImage flat(40, 30, QImage::Format_RGB32);
        flat.fill(qRgb(250, 250, 250));
        for (int x = 5; x < 35; ++x) flat.setPixel(x, 12, qRgb(10, 20, 200));
        QImage alpha = Gradient(QImage::Format_ARGB32, 33, 21);
        const Case cases[] = {
            {"rgb-w1", Photo(1, 7)},
            {"rgb-w15", Photo(15, 9)},
            {"rgb-w16", Photo(16, 3)},
            {"rgb-w17", Photo(17, 11)},
            {"rgb-w100", Photo(100, 40)},
            {"flat", flat},
            {"argb", alpha},
            {"rgb888", Photo(21, 13).convertToFormat(QImage::Format_RGB888)},
        };
        for (const Case& c : cases) {
            const QByteArray qt = QtPng(c.img);
            const QImage qtRead = QImage::fromData(qt, "png");
            for (int filter = -1; filter <= 4; ++filter)
                for (int level : {1, 6, 12}) {
                    quillon::PngWriteOptions o;
                    o.filter = filter;
                    o.level = level;
                    const QByteArray ours = quillon::EncodeQtLikePng(c.img, o);
                    const QString what = QString("%1 filter %2 level %3").arg(c.name).arg(filter).arg(level);
                    const QImage read = QImage::fromData(ours, "png");
                    QVERIFY2(!read.isNull(), qPrintable(what));
                    QVERIFY2(read.format() == qtRead.format(), qPrintable(what));
                    QVERIFY2(read == qtRead, qPrintable(what));
                    QVERIFY2(PngChunkTypes(ours) == PngChunkTypes(qt),
                             qPrintable(what + ": " + PngChunkTypes(ours).join(' ') + " / " + PngChunkTypes(qt).join(' ')));
                    QCOMPARE(read.dotsPerMeterX(), qtRead.dotsPerMeterX());
                }
        }
        // What Qt writes chunks of its own for is left to Qt's writer.
        QImage withText = Photo(8, 8);
        withText.setText("Title", "x");
        QImage withSpace = Photo(8, 8);
        withSpace.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
        for (const QImage& img : {withText, withSpace, Gradient(QImage::Format_RGBA64), Gradient(QImage::Format_Grayscale8),
                                  Gradient(QImage::Format_Indexed8)})
            QVERIFY(quillon::EncodeQtLikePng(img).isEmpty());
    }

    // A window session writes on a thread of its own while it shows that it
    // is saving; the file is the one a played session writes, byte for byte.
    void aWriteOnAnotherThreadWritesTheSameFile() {
        struct Case {
            const char* name;
            QImage picture;
        };
        const Case cases[] = {{"thread.png", Photo(64, 40)},
                              {"thread-alpha.png", Gradient(QImage::Format_ARGB32)},
                              {"thread16.png", Gradient(QImage::Format_RGBA64)},
                              {"thread.jpg", Photo(64, 40)}};
        for (const Case& c : cases) {
            QByteArray written[2];
            for (int threaded = 0; threaded < 2; ++threaded) {
                const QString path = dir.filePath(QString("%1-%2").arg(threaded).arg(c.name));
                QFile::remove(path);
                QVERIFY(c.picture.save(path));
                quillon::FileHostOptions options;
                options.image = options.output = path;
                quillon::FileHost host(options, quillon::DetectCpuLevel());
                QStringList files;
                if (threaded)
                    host.SetWriteRunner([&](const QString& file, const std::function<void()>& work) {
                        files << file;
                        std::exception_ptr failure;
                        std::thread t([&] {
                            try {
                                work();
                            } catch (...) {
                                failure = std::current_exception();
                            }
                        });
                        t.join();
                        if (failure) std::rethrow_exception(failure);
                    });
                quillon::RgbPlanes planes = host.TakeImage();
                for (int y = 5; y < 15; ++y)
                    for (int x = 3; x < 30; ++x) planes.r(x, y) = uint8_t(x * 7), planes.g(x, y) = 0;
                host.PutImage(planes.r, planes.g, planes.b, {});
                QCOMPARE(files, threaded ? QStringList{path} : QStringList{});
                QFile f(path);
                QVERIFY(f.open(QIODevice::ReadOnly));
                written[threaded] = f.readAll();
            }
            QVERIFY2(!written[0].isEmpty() && written[0] == written[1], c.name);
        }
        // A failure on the thread reaches the caller, and the old file stays.
        const QString path = dir.filePath("thread-fail.png");
        QFile::remove(path);
        QVERIFY(Photo(20, 20).save(path));
        const QByteArray before = Hash(path);
        quillon::FileHostOptions options;
        options.image = options.output = path;
        quillon::FileHost host(options, quillon::DetectCpuLevel());
        host.SetWriteRunner([](const QString&, const std::function<void()>&) {
            throw quillon::HostError("the disk went away");
        });
        quillon::RgbPlanes planes = host.TakeImage();
        planes.r(1, 1) ^= 0xff;
        QVERIFY_THROWS_EXCEPTION(quillon::HostError, host.PutImage(planes.r, planes.g, planes.b, {}));
        QCOMPARE(Hash(path), before);
    }

    // JPEG is lossy: written back at high quality, close to what it was.
    void aJpegIsReencodedAtHighQuality() {
        const QString image = dir.filePath("photo.jpg");
        QImage photo(120, 80, QImage::Format_RGB32);
        for (int y = 0; y < photo.height(); ++y)
            for (int x = 0; x < photo.width(); ++x) photo.setPixel(x, y, qRgb(x * 2, 40 + y * 2, 200 - x - y));
        QVERIFY(photo.save(image, "jpeg", 90));
        const QImage before(image);
        const Run r = Quillon({"--script", Write("j.qsc", "keypress 117\n"), image});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(QImageReader(image).format(), QByteArray("jpeg"));
        const QImage after(image);
        QCOMPARE(after.size(), before.size());
        long long total = 0;
        int worst = 0;
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x) {
                const QRgb p = before.pixel(x, y), q = after.pixel(x, y);
                for (int d : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
                    total += std::abs(d);
                    worst = std::max(worst, std::abs(d));
                }
            }
        const double mean = double(total) / (before.width() * before.height() * 3);
        QVERIFY2(mean < 2.0 && worst <= 24, qPrintable(QString("mean %1 worst %2").arg(mean).arg(worst)));
    }

    // A session that leaves the picture as it was read writes nothing: the
    // file keeps its bytes and its time, and the send still counts. A
    // separate --output is written all the same.
    void anUnchangedPictureIsNotWritten() {
        struct Case { const char* name; QByteArray bytes; };
        QByteArray deep, plain;
        {
            const QString a = dir.filePath("unchanged-src.png");
            QVERIFY(Gradient(QImage::Format_RGBA64).save(a));
            QFile f(a);
            QVERIFY(f.open(QIODevice::ReadOnly));
            deep = f.readAll();
            QVERIFY(WritePng(a, {"plain", 48, 32, PNG_COLOR_TYPE_RGB, 8}));
            QFile g(a);
            QVERIFY(g.open(QIODevice::ReadOnly));
            plain = g.readAll();
        }
        const Case cases[] = {{"unchanged-plain.png", plain},
                              {"unchanged-deep.png", deep},
                              {"unchanged.jpg", JpegBytes(Photo(48, 32), {"420", 2, 2, false, false})}};
        const QString scripts[] = {"keypress 117\n", StrokeScript(true) + "keypress 117\n"};
        for (const Case& c : cases)
            for (const QString& script : scripts) {
                const QString path = dir.filePath(c.name);
                QFile f(path);
                QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(c.bytes) == c.bytes.size());
                f.close();
                QVERIFY(MakeOld(path));
                const QString dump = dir.filePath("unchanged.json");
                const Run r = Quillon({"--script", Write("u.qsc", script), "--dump-state", dump, path});
                QVERIFY2(r.status == 0, qPrintable(r.err));
                QVERIFY2(f.open(QIODevice::ReadOnly) && f.readAll() == c.bytes, c.name);
                f.close();
                QVERIFY2(ModifiedAt(path) == 978307200, c.name);
                QFile d(dump);
                QVERIFY(d.open(QIODevice::ReadOnly));
                QVERIFY2(d.readAll().contains("\"saves\": 1"), c.name);
                const QString other = dir.filePath(QString("copy-") + c.name);
                QFile::remove(other);
                QCOMPARE(Quillon({"--script", Write("u.qsc", script), "--output", other, path}).status, 0);
                QVERIFY2(QFileInfo(other).size() > 0, c.name);
            }
    }

    // A painted PNG keeps its colour profile, its text of every kind, its
    // resolution, gamma, chromaticities, rendering intent, background, time
    // and EXIF, as libpng reads them.
    void aPngKeepsWhatItCarries() {
        for (bool deep : {false, true}) {
            const QString original = dir.filePath(deep ? "meta-orig16.png" : "meta-orig.png");
            const QString path = dir.filePath(deep ? "meta16.png" : "meta.png");
            QVERIFY(WriteMetadataPng(original, deep));
            QFile::remove(path);
            QVERIFY(QFile::copy(original, path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            const QStringList before = PngMetadata(original);
            QVERIFY(before.size() >= 6);
            const Run r = Quillon({"--script", Write("m.qsc", StrokeScript(true)), path});
            QVERIFY2(r.status == 0, qPrintable(r.err));
            QCOMPARE(PngMetadata(path), before);
            QVERIFY(!SameFullPixels(QImage(original), QImage(path)));
            QCOMPARE(QImage(path).format(), QImage(original).format());
        }
    }

    // A painted JPEG keeps its EXIF (camera, date, artist, GPS), XMP, IPTC,
    // colour profile and density, and in every one of the eight
    // orientations it stays stored as it was with its orientation tag, the
    // stroke where it was painted as seen upright and every block away from
    // the stroke as it was.
    void aJpegKeepsWhatItCarriesAndItsOrientation() {
        const QImage stored = Photo(64, 48);
        for (int orientation = 1; orientation <= 8; ++orientation) {
            const QString original = dir.filePath(QString("oriented-orig-%1.jpg").arg(orientation));
            const QString path = dir.filePath(QString("oriented-%1.jpg").arg(orientation));
            QFile f(original);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(JpegBytes(stored, {"444", 1, 1, false, false}));
            f.close();
            AddCameraMetadata(original, orientation);
            QFile::remove(path);
            QVERIFY(QFile::copy(original, path));
            QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
            const QString what = QString("orientation %1").arg(orientation);
            const std::map<std::string, std::string> before = Metadata(original);
            QCOMPARE(before.at("Exif.Image.Orientation"), std::to_string(orientation));

            const Run r = Quillon({"--script", Write("o.qsc", StrokeScript(true)), path});
            QVERIFY2(r.status == 0, qPrintable(what + r.err));
            const std::map<std::string, std::string> after = Metadata(path);
            for (const auto& [key, value] : before) {
                QVERIFY2(after.count(key), qPrintable(what + " lost " + QString::fromStdString(key)));
                QVERIFY2(after.at(key) == value, qPrintable(what + " changed " + QString::fromStdString(key)));
            }
            const JpegContents in = ReadJpeg(original), out = ReadJpeg(path);
            QVERIFY(out.ok);
            QCOMPARE(QSize(out.width, out.height), QSize(in.width, in.height));
            QCOMPARE(QList<int>({out.densityUnit, out.xDensity, out.yDensity}), QList<int>({1, 300, 300}));

            QImageReader upright0(original), upright1(path);
            upright0.setAutoTransform(true);
            upright1.setAutoTransform(true);
            const QImage a = upright0.read().convertToFormat(QImage::Format_RGB32);
            const QImage b = upright1.read().convertToFormat(QImage::Format_RGB32);
            QCOMPARE(b.size(), a.size());
            // The stroke's rows, widened to the 8 x 8 blocks they touch.
            for (int y = 0; y < a.height(); ++y)
                for (int x = 0; x < a.width(); ++x)
                    if (y < kBandTop || y >= (kBandBottom / 8 + 1) * 8)
                        QVERIFY2(a.pixel(x, y) == b.pixel(x, y), qPrintable(what + QString(" changed %1,%2").arg(x).arg(y)));
            const QRgb painted = b.pixel(24, 16);
            QVERIFY2(qRed(painted) > 200 && qGreen(painted) < 60 && qBlue(painted) < 60,
                     qPrintable(what + QString(" at the stroke: %1").arg(painted, 0, 16)));
        }
    }

    // Ten sessions, each painting in the top left corner of a JPEG: the
    // file keeps its quantisation tables, sampling and scan kind, and every
    // block of every unit away from the corner keeps its DCT coefficients
    // and decodes exactly as before.
    void aJpegsUnpaintedBlocksStayAsTheyWere() {
        const JpegKind kinds[] = {{"444", 1, 1, false, false},
                                  {"420", 2, 2, false, false},
                                  {"422-progressive", 2, 1, true, false},
                                  {"grey", 1, 1, false, true}};
        const int corner = 24;  // the strokes stay inside this square
        for (const JpegKind& k : kinds) {
            const QString path = dir.filePath(QString("blocks-%1.jpg").arg(k.name));
            const QByteArray original = JpegBytes(Photo(100, 70), k);
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(original) == original.size());
            f.close();
            for (int cycle = 0; cycle < 10; ++cycle) {
                const int at = 3 + cycle % 4;
                // Grey paint on the grey picture, which it can hold.
                const int red = cycle * 25, green = k.grey ? red : 250 - cycle * 20, blue = k.grey ? red : 40;
                const QString script = QString("set Red %1\nset Green %2\nset Blue %3\nset Size 2\n"
                                               "down 1 0 %4 %4\nmove 1 0 %5 6\nmove 1 0 9 %5\nmove 1 0 14 12\n"
                                               "up 1 0 16 14\n")
                                           .arg(red).arg(green).arg(blue).arg(at).arg(at + 3);
                const Run r = Quillon({"--script", Write("c.qsc", script), path});
                QVERIFY2(r.status == 0, qPrintable(QString("%1 cycle %2: %3").arg(k.name).arg(cycle).arg(r.err)));
            }
            JpegContents in, out;
            QVERIFY(ReadJpegContents(original, &in));
            out = ReadJpeg(path);
            QVERIFY2(out.ok, k.name);
            QCOMPARE(QSize(out.width, out.height), QSize(in.width, in.height));
            QCOMPARE(out.components, in.components);
            QCOMPARE(out.sampling, in.sampling);
            QCOMPARE(out.quant, in.quant);
            QCOMPARE(out.progressive, in.progressive);
            auto inCorner = [&](int unitX, int unitY) { return unitX * in.unitW < corner && unitY * in.unitH < corner; };
            int paintedPixels = 0;
            for (int c = 0; c < in.components; ++c) {
                const int h = in.components > 1 ? in.sampling[2 * c] : 1, v = in.components > 1 ? in.sampling[2 * c + 1] : 1;
                for (int by = 0; by < in.blocksHigh[c]; ++by)
                    for (int bx = 0; bx < in.blocksWide[c]; ++bx) {
                        if (inCorner(bx / h, by / v)) continue;
                        const size_t at = (size_t(by) * in.blocksWide[c] + bx) * DCTSIZE2;
                        QVERIFY2(std::equal(&in.coefficients[c][at], &in.coefficients[c][at] + DCTSIZE2, &out.coefficients[c][at]),
                                 qPrintable(QString("%1: component %2 block %3,%4").arg(k.name).arg(c).arg(bx).arg(by)));
                    }
            }
            for (int y = 0; y < in.height; ++y)
                for (int x = 0; x < in.width; ++x) {
                    const bool same = in.pixels.pixel(x, y) == out.pixels.pixel(x, y);
                    if (inCorner(x / in.unitW, y / in.unitH)) paintedPixels += !same;
                    else QVERIFY2(same, qPrintable(QString("%1: pixel %2,%3").arg(k.name).arg(x).arg(y)));
                }
            QVERIFY2(paintedPixels > 20, k.name);
        }
    }

    // A GIF can be read but not written: said at once, never overwritten;
    // --output takes the painting elsewhere, pixels intact.
    void aGifIsNeverOverwritten() {
        const QString gif = dir.filePath("anim.gif");
        QVERIFY(QFile::copy(QString(QUILLON_TEST_DATA) + "/pictures/palette.gif", gif));
        QFile::setPermissions(gif, QFile::ReadOwner | QFile::WriteOwner);
        const QByteArray before = Hash(gif);
        const QString script = Write("g.qsc", StrokeScript(false));
        Run r = Quillon({"--script", script, gif});
        QCOMPARE(r.status, 1);
        QVERIFY2(r.err.contains(gif + ": Quillon can't write GIF pictures, so it will not be overwritten"), qPrintable(r.err));
        QCOMPARE(Hash(gif), before);
        QVERIFY(Leftovers(dir.path()).isEmpty());
        // Asked to save elsewhere, the script names the file: the painting
        // is kept there and the session ends well.
        QVERIFY2(r.err.contains("Save it as another file? [cancel]"), qPrintable(r.err));
        const QString elsewhere = dir.filePath("saved elsewhere.png");
        r = Quillon({"--script", Write("s.qsc", StrokeScript(false) + "answer save-as \"" + elsewhere + "\"\nclose\n"), gif});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QCOMPARE(Hash(gif), before);
        QVERIFY(!SameFullPixels(QImage(gif), QImage(elsewhere)));
        QCOMPARE(QImage(elsewhere).size(), QImage(gif).size());
        // A file that could never be written is refused before anything plays.
        r = Quillon({"--script", Write("s2.qsc", "answer save-as " + dir.filePath("no/such/folder.png") + "\n"), gif});
        QVERIFY2(r.status == 1 && r.err.startsWith("script:1: cannot write "), qPrintable(r.err));

        r = Quillon({"--script", Write("n.qsc", "keypress 117\n"), "--output", dir.filePath("from-gif.png"), gif});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QVERIFY(SameFullPixels(QImage(gif), QImage(dir.filePath("from-gif.png"))));
        // A separate output in a format that can't be written is refused up front.
        r = Quillon({"--script", script, "--output", dir.filePath("out.gif"), gif});
        QCOMPARE(r.status, 1);
        QVERIFY(!QFile::exists(dir.filePath("out.gif")));
    }

    // Pictures far over Qt's default reading limit open; their pages are
    // shared with the file host's copy until painted, and the painted copy
    // goes out with only the stroke changed.
    // A header that declares far more than the file or the machine can hold
    // is refused before anything is decoded, with one line naming the file
    // and why: a progressive 65500 x 65500 JPEG of a few hundred bytes
    // (which would take all the memory there is), baseline JPEGs and a PNG
    // far shorter than any coding of their pixels, and an uncompressed BMP
    // of 58 bytes declaring 12 x 8.4 million pixels (which Qt would read a
    // row at a time for seconds).
    void aPictureBeyondMemoryOrItsFileIsRefusedAtOnce() {
        const QString small = dir.filePath("small.jpg");
        QImage white(16, 16, QImage::Format_RGB32);
        white.fill(Qt::white);
        QVERIFY(white.save(small, "jpeg"));
        QFile in(small);
        QVERIFY(in.open(QIODevice::ReadOnly));
        QByteArray jpeg = in.readAll();
        const qsizetype sof = jpeg.indexOf("\xff\xc0");
        QVERIFY(sof > 0);
        for (int k : {5, 7}) jpeg[sof + k] = char(0xff), jpeg[sof + k + 1] = char(0xdc);  // 65500 each way, JPEG's most
        // Marked progressive, whose end-of-band runs can code any number of
        // empty blocks in a few bytes: only its memory can refuse it.
        QByteArray progressive = jpeg;
        progressive[sof + 1] = char(0xc2);
        const QString bomb = Write("bomb.jpg", {});
        QFile out(bomb);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(progressive) == progressive.size());
        out.close();

        QByteArray bmp("BM");
        auto le = [&](uint32_t v, int bytes) {
            for (int i = 0; i < bytes; ++i) bmp.append(char(v >> (8 * i)));
        };
        le(58, 4), le(0, 4), le(54, 4);                       // file header: size, reserved, pixel offset
        le(40, 4), le(12, 4), le(8400000, 4), le(1, 2), le(24, 2);  // info: size, width, height, planes, bits
        le(0, 4), le(0, 4), le(2835, 4), le(2835, 4), le(0, 4), le(0, 4);
        le(0x00ff0000, 4);                                    // four bytes of pixels
        const QString tiny = dir.filePath("tiny.bmp");
        QFile t(tiny);
        QVERIFY(t.open(QIODevice::WriteOnly) && t.write(bmp) == 58);
        t.close();

        // A JPEG and a PNG of a few hundred bytes declaring 20000 x 20000
        // pixels: no coding packs that many into so few bytes.
        QByteArray small20k = jpeg;
        for (int k : {5, 7}) small20k[sof + k] = char(20000 >> 8), small20k[sof + k + 1] = char(20000 & 255);
        QImage dot(4, 4, QImage::Format_RGB32);
        dot.fill(Qt::red);
        QByteArray png;
        QBuffer pngBuffer(&png);
        QVERIFY(pngBuffer.open(QIODevice::WriteOnly) && dot.save(&pngBuffer, "png"));
        for (int at : {16, 20}) png[at] = 0, png[at + 1] = 0, png[at + 2] = char(20000 >> 8), png[at + 3] = char(20000 & 255);
        const quint32 crc = quint32(::crc32(::crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(png.constData() + 12), 17));
        for (int i = 0; i < 4; ++i) png[29 + i] = char(crc >> (24 - 8 * i));
        struct Short { const char* name; QByteArray bytes; };
        for (const Short& c : {Short{"short20k.jpg", small20k}, Short{"short65k.jpg", jpeg}, Short{"short20k.png", png}}) {
            const QString path = dir.filePath(c.name);
            QFile out(path);
            QVERIFY(out.open(QIODevice::WriteOnly) && out.write(c.bytes) == c.bytes.size());
            out.close();
            const Run r = Quillon({"--script", Write("none.qsc", "\n"), path}, {}, 30);
            QVERIFY2(r.status == 1 && r.err.startsWith("quillon: cannot read " + path + ": it is truncated: ") &&
                         r.err.contains(" pixels need at least ") && r.err.count('\n') == 1,
                     qPrintable(QString(c.name) + ": " + r.err));
        }

        const Run truncated = Quillon({"--script", Write("none.qsc", "\n"), tiny}, {}, 30);
        QVERIFY2(truncated.status == 1 && truncated.err.trimmed() ==
                     "quillon: cannot read " + tiny + ": it is truncated: 12 x 8400000 pixels need 302400054 bytes, "
                     "the file has 58", qPrintable(truncated.err));
        // The user's cap refuses the bomb on any machine, and a picture that
        // would fit the machine but not the cap; a cap that is no number is
        // said and left out.
        const QString photo = dir.filePath("photo.png");
        QVERIFY(QImage(1000, 1000, QImage::Format_RGB32).save(photo));
        struct Capped { QString cap, image; int status; QString err; };
        const Capped capped[] = {
            {"2048", bomb, 1, "quillon: cannot read " + bomb + ": the picture (65500 x 65500) needs about "},
            {"5", photo, 1, "quillon: cannot read " + photo + ": the picture (1000 x 1000) needs about 14 MB of memory "
                            "to open, more than QUILLON_MEMORY_LIMIT allows (5 MB)\n"},
            {"lots", photo, 0, "quillon: QUILLON_MEMORY_LIMIT=lots is not a number of megabytes; going on without a cap\n"},
        };
        for (const Capped& c : capped) {
            const Run r = Quillon({"--script", Write("none.qsc", "\n"), c.image}, {"QUILLON_MEMORY_LIMIT=" + c.cap}, 30);
            QVERIFY2(r.status == c.status && r.err.startsWith(c.err) && r.err.count('\n') == 1, qPrintable(c.cap + ": " + r.err));
        }
        if (!quillon::PictureMemoryProblem(65500, 65500, 1).contains("needs about"))
            QSKIP("this machine has the memory for a 65500 x 65500 picture");
        const Run huge = Quillon({"--script", Write("none.qsc", "\n"), bomb}, {}, 30);
        QVERIFY2(huge.status == 1 && huge.err.startsWith("quillon: cannot read " + bomb +
                                                          ": the picture (65500 x 65500) needs about ") &&
                     huge.err.count('\n') == 1,
                 qPrintable(huge.err));
    }

    // A broken picture gets Quillon's one line and nothing else: no line of
    // libpng's own, no codec's warnings about a picture that did not open.
    void aBrokenPictureGetsOneLine() {
        const PngSpec specs[] = {{"cut-rgb.png", 40, 30, PNG_COLOR_TYPE_RGB, 8, false, false, false, false, 300},
                                 {"cut-rgba.png", 40, 30, PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, false, false, 300}};
        for (const PngSpec& s : specs) {
            const QString path = dir.filePath(s.name);
            QVERIFY(WritePng(path, s));
            const Run r = Quillon({"--script", Write("none.qsc", "\n"), path});
            QVERIFY2(r.status == 1 && r.err.startsWith("quillon: cannot read " + path + ": ") && r.err.count('\n') == 1,
                     qPrintable(r.err));
        }
    }

    void aLargePictureOpens() {
#ifdef QUILLON_SANITIZED
        QSKIP("a quarter of a gigapixel under the sanitizers takes minutes; the plain build opens it");
#endif
        const QString image = dir.filePath("large.png");
        QImage big(8192, 8192, QImage::Format_RGB32);
        big.fill(qRgb(200, 210, 220));
        QVERIFY(big.save(image));
        const QImage big0 = big;
        big = QImage();
        const Run r = Quillon({"--script", Write("big.qsc", "down 1 0 40 40\nmove 1 0 50 42\nmove 1 0 60 44\n"
                                                            "move 1 0 70 46\nup 1 0 80 48\ndump big.json\n"),
                               "--output", dir.filePath("large-out.png"), image});
        QVERIFY2(r.status == 0, qPrintable(r.err));
        QFile dump(dir.filePath("big.json"));
        QVERIFY(dump.open(QIODevice::ReadOnly));
        QVERIFY(dump.readAll().contains("\"BufferWidth\": 8192"));
        QImageReader::setAllocationLimit(0);  // this test's own reading
        const QImage out(dir.filePath("large-out.png"));
        QCOMPARE(out.size(), QSize(8192, 8192));
        // The stroke lies near the top left corner, whatever the zoom.
        int changed = 0;
        for (int y = 0; y < out.height(); ++y) {
            const QRgb* row = reinterpret_cast<const QRgb*>(out.constScanLine(y));
            for (int x = 0; x < out.width(); ++x)
                if ((row[x] & 0xFFFFFF) != (qRgb(200, 210, 220) & 0xFFFFFF)) {
                    ++changed;
                    QVERIFY2(x < 2048 && y < 2048, qPrintable(QString("changed at %1,%2").arg(x).arg(y)));
                }
        }
        QVERIFY(changed > 20);
        QImage in(image);
        QCOMPARE(in.size(), QSize(8192, 8192));
        QVERIFY(in.convertToFormat(QImage::Format_RGB32) == big0);
    }

    void aBadWallpaperIsReportedAndLeftOut() {
        const Run r = Quillon({"--wallpaper", Write("not-a-picture.png", "hello"), "--script", Write("w.qsc", "keypress 117\n")});
        QCOMPARE(r.status, 0);
        QVERIFY2(r.err.startsWith("quillon: cannot read wallpaper ") && r.err.count('\n') == 1, qPrintable(r.err));
    }
};

QTEST_MAIN(FileSafetyTest)
#include "file_safety_test.moc"
