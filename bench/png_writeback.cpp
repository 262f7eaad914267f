// Writing back a PNG: Quillon's writer (rows filtered as libpng picks,
// compressed with libdeflate) against Qt's PNG writer, and the other
// candidates weighed: libpng's own settings (lower zlib levels, one fixed
// filter) and libdeflate at other levels or with one fixed filter. On a
// photo-like picture and on a flat drawing; CPU time, best of three.
// Usage: png_writeback [--all] [SIZE]   (prints "NAME PICTURE ms BYTES"
// lines; --all adds the whole sweep of libdeflate levels and filters)
//        png_writeback --jpeg SIZE FILE   (writes the photo-like picture as
// a baseline 4:2:0 JPEG by Qt's writer, for the opening benchmark)
#include <QBuffer>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QPainterPath>

#include <png.h>

#include <cstdio>
#include <ctime>
#include <functional>
#include <random>
#include <string>

#include "engine/core/cpu.h"
#include "engine/core/plane.h"
#include "io/png_write.h"

namespace {

// Gives the process's CPU time in milliseconds, summed over all its threads, so the machine's
// other load does not count: seconds times 1e3 plus nanoseconds divided by 1e6.
double CpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Runs the work `runs` times and keeps the smallest CPU time, so one slow run does not raise the
// figure; the result of each run is left to the caller's lambda.
double Best(const std::function<void()>& work, int runs = 3) {
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        const double a = CpuMs();
        work();
        best = std::min(best, CpuMs() - a);
    }
    return best;
}

// Gradients with sensor-like noise, as a camera's picture has.
QImage Photo(int size) {
    QImage photo(size, size, QImage::Format_RGB32);
    // The fixed seed draws the same noise on every run, so times and byte counts compare from one
    // run to the next.
    std::mt19937 random(7);
    for (int y = 0; y < size; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < size; ++x)
            row[x] = qRgb((x / 7 + int(random() % 24)) & 255, (y / 5 + x / 11) & 255, (200 - x / 9 + int(random() % 16)) & 255);
    }
    return photo;
}

// Flat colours, anti-aliased shapes and strokes on white paper.
QImage Drawing(int size) {
    QImage img(size, size, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // Of the 60 shapes, odd ones are ellipses and even ones rectangles, and two of every three are
    // filled; a side runs from size/16 up to size/16 + size/6 - 1, so 256 to 938 at 4096.
    std::mt19937 random(11);
    for (int i = 0; i < 60; ++i) {
        const QColor c(int(random() % 256), int(random() % 256), int(random() % 256));
        const int x = int(random() % size), y = int(random() % size), s = size / 16 + int(random() % (size / 6));
        p.setPen(QPen(c.darker(), 1 + random() % 12));
        p.setBrush(i % 3 ? QBrush(c) : Qt::NoBrush);
        if (i % 2) p.drawEllipse(x, y, s, s * 2 / 3);
        else p.drawRect(x, y, s, s / 2);
    }
    // Then 40 open curves of four cubic segments each, round-capped, 2 to 21 pixels wide, varying
    // only in red.
    for (int i = 0; i < 40; ++i) {
        QPainterPath path;
        path.moveTo(random() % size, random() % size);
        for (int k = 0; k < 4; ++k)
            path.cubicTo(random() % size, random() % size, random() % size, random() % size, random() % size,
                         random() % size);
        p.setPen(QPen(QColor(int(random() % 256), 30, 60), 2 + random() % 20, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawPath(path);
    }
    return img;
}

// Qt's writer at its default settings, writing to memory so that no disk time is counted.
QByteArray QtWriter(const QImage& img) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(img);
    return bytes;
}

// libpng's write callback: each block libpng produces is appended to the QByteArray passed as the
// io pointer below. Flush has nothing to do, as nothing is buffered outside that array.
void Append(png_structp png, png_bytep data, png_size_t size) {
    static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(size));
}
void Flush(png_structp) {}

// libpng with the zlib level and filters given (Qt's writer is libpng at
// zlib's default level with every filter tried).
QByteArray Libpng(const QImage& img, int level, int filters, int strategy = -1) {
    QByteArray bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports errors by jumping back here; the structs are freed and an empty array is
    // returned, which then fails the pixel check in main.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &bytes, Append, Flush);
    // 8 bits per channel, RGB with no alpha, not interlaced.
    png_set_IHDR(png, info, png_uint_32(img.width()), png_uint_32(img.height()), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, level);
    // A negative strategy leaves zlib's default.
    if (strategy >= 0) png_set_compression_strategy(png, strategy);
    // The filters are a mask: PNG_ALL_FILTERS lets libpng choose per row, a single flag fixes
    // every row to that filter.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, filters);
    png_write_info(png, info);
    // One row buffer is reused; each 32-bit pixel is split into its three colour bytes and the
    // unused top byte is dropped.
    std::vector<png_byte> row(size_t(img.width()) * 3);
    for (int y = 0; y < img.height(); ++y) {
        const QRgb* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x) {
            row[3 * x] = png_byte(qRed(px[x]));
            row[3 * x + 1] = png_byte(qGreen(px[x]));
            row[3 * x + 2] = png_byte(qBlue(px[x]));
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// PNG is lossless, so a correct encoding decodes back to exactly the source pixels once converted
// to the source's RGB32 format.
bool SamePixels(const QByteArray& png, const QImage& img) {
    return QImage::fromData(png, "png").convertToFormat(QImage::Format_RGB32) == img;
}

}  // namespace

int main(int argc, char** argv) {
    // Writes the photo at quality 90 to FILE; exit status 0 only if the write succeeds.
    if (argc == 4 && std::string(argv[1]) == "--jpeg") {
        QImageWriter writer(QString::fromLocal8Bit(argv[3]), "jpeg");
        writer.setQuality(90);
        return writer.write(Photo(std::atoi(argv[2]))) ? 0 : 1;
    }
    bool all = false;
    int size = 4096;
    // Any argument other than --all is read as the size, so a word that is not a number gives size
    // 0.
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--all") all = true;
        else size = std::atoi(argv[i]);
    }
    const quillon::CpuLevel cpu = quillon::DetectCpuLevel();
    int bad = 0;
    for (const auto& [name, img] : {std::pair<const char*, QImage>{"photo", Photo(size)}, {"drawing", Drawing(size)}}) {
        // The planes are split once, outside the timed work, so Quillon's times exclude that split
        // while the libpng candidates include their own per-row conversion.
        quillon::Plane r(size, size), g(size, size), b(size, size);
        for (int y = 0; y < size; ++y)
            quillon::SplitXrgbPixels(cpu, reinterpret_cast<const uint32_t*>(img.constScanLine(y)), size_t(size), r.row(y),
                                     g.row(y), b.row(y));
        struct Candidate {
            const char* name;
            std::function<QByteArray()> encode;
        };
        const Candidate candidates[] = {
            {"qt_writer", [&] { return QtWriter(img); }},
            {"quillon", [&] { return quillon::EncodePlanesPng(r, g, b); }},
            {"libpng_z3_all", [&] { return Libpng(img, 3, PNG_ALL_FILTERS); }},
            {"libpng_z1_all", [&] { return Libpng(img, 1, PNG_ALL_FILTERS); }},
            {"libpng_z6_paeth", [&] { return Libpng(img, 6, PNG_FILTER_PAETH); }},
            {"libpng_z2_rle_up", [&] { return Libpng(img, 2, PNG_FILTER_UP, 3 /* Z_RLE */); }},
        };
        for (const Candidate& c : candidates) {
            // Without --all only Qt's writer and Quillon's run.
            if (!all && std::string(c.name) != "qt_writer" && std::string(c.name) != "quillon") continue;
            QByteArray out;
            const double ms = Best([&] { out = c.encode(); });
            // A mismatch is counted and noted, and the candidate's time and size line is still
            // printed.
            if (!SamePixels(out, img)) ++bad, std::printf("# %s %s: pixels differ\n", c.name, name);
            std::printf("%s %s %.1f %lld\n", c.name, name, ms, (long long)out.size());
            std::fflush(stdout);
        }
        // The sweep is 6 levels by 3 filters, 18 encodings per picture; filter -1 is adaptive, 2
        // up and 4 Paeth, as the printed names say.
        for (int level : {1, 3, 4, 5, 6, 8})
            for (int filter : {-1, 2, 4}) {
                if (!all) continue;
                QByteArray out;
                quillon::PngWriteOptions o;
                o.level = level;
                o.filter = filter;
                const double ms = Best([&] { out = quillon::EncodePlanesPng(r, g, b, {}, {}, o); });
                if (!SamePixels(out, img)) ++bad, std::printf("# libdeflate %d %d %s: pixels differ\n", level, filter, name);
                std::printf("libdeflate_l%d_%s %s %.1f %lld\n", level,
                            filter < 0 ? "adaptive" : filter == 2 ? "up" : "paeth", name, ms, (long long)out.size());
                std::fflush(stdout);
            }
    }
    // Exit status 1 if any encoding failed to round-trip.
    return bad ? 1 : 0;
}
