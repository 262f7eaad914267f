// Writing back a painted JPEG: Quillon's way (only the painted units
// encoded anew, the file's own segments put back) against Qt's writer (every
// pixel encoded anew, no metadata), and carrying the metadata with Exiv2 as
// a second pass over the written file, on a 4096 x 4096 photo-like picture
// with EXIF and an ICC profile painted in a 64 x 64 corner. CPU time, best
// of five. Usage: jpeg_writeback [SIZE]
#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <ctime>
#include <cstdio>
#include <functional>
#include <random>

#include "io/jpeg_blocks.h"

#ifdef QUILLON_BENCH_EXIV2
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <exiv2/exiv2.hpp>
#pragma GCC diagnostic pop
#endif

namespace {

double CpuMs() {
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

double Best(const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < 5; ++i) {
        const double a = CpuMs();
        work();
        best = std::min(best, CpuMs() - a);
    }
    return best;
}

QByteArray Encode(const QImage& img, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(quality);
    writer.write(img);
    return bytes;
}

}  // namespace

int main(int argc, char** argv) {
    const int size = argc > 1 ? std::atoi(argv[1]) : 4096;
    QImage photo(size, size, QImage::Format_RGB32);
    std::mt19937 random(7);
    for (int y = 0; y < size; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(photo.scanLine(y));
        for (int x = 0; x < size; ++x)
            row[x] = qRgb((x / 7 + int(random() % 24)) & 255, (y / 5 + x / 11) & 255, (200 - x / 9 + int(random() % 16)) & 255);
    }
    photo.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));  // Qt writes it as an ICC profile
    const QByteArray source = Encode(photo, 90);
    const quillon::JpegLayout layout = quillon::ReadJpegLayout(source);
    std::vector<uint8_t> changed(size_t(layout.unitsWide()) * layout.unitsHigh(), 0);
    const int corner = 64;
    for (int uy = 0; uy < corner / layout.unitHeight; ++uy)
        for (int ux = 0; ux < corner / layout.unitWidth; ++ux) changed[size_t(uy) * layout.unitsWide() + ux] = 1;
    const QImage region = photo.copy(0, 0, corner, corner).convertToFormat(QImage::Format_RGB888);

    QByteArray ours, qts;
    const double blocks = Best([&] { ours = quillon::ReencodeJpegUnits(source, region, {0, 0}, changed, nullptr); });
    const double full = Best([&] { qts = Encode(photo.convertToFormat(QImage::Format_RGB32), 95); });
    QByteArray carried;
    const double segments = Best([&] { carried = quillon::CarryJpegSegments(qts, source, true); });
    std::printf("picture %d x %d, %.1f MB JPEG\n", size, size, source.size() / 1e6);
    std::printf("quillon_blocks_ms %.1f bytes %lld\n", blocks, (long long)ours.size());
    std::printf("qt_writer_ms %.1f bytes %lld\n", full, (long long)qts.size());
    std::printf("segments_carry_ms %.2f\n", segments);
#ifdef QUILLON_BENCH_EXIV2
    QTemporaryDir dir;
    const std::string from = dir.filePath("source.jpg").toStdString(), to = dir.filePath("written.jpg").toStdString();
    {
        QFile f(QString::fromStdString(from));
        f.open(QIODevice::WriteOnly);
        f.write(source);
    }
    const double exiv2 = Best([&] {
        QFile f(QString::fromStdString(to));
        f.open(QIODevice::WriteOnly | QIODevice::Truncate);
        f.write(qts);
        f.close();
        Exiv2::Image::AutoPtr a = Exiv2::ImageFactory::open(from);
        a->readMetadata();
        Exiv2::Image::AutoPtr b = Exiv2::ImageFactory::open(to);
        b->readMetadata();
        b->setMetadata(*a);
        b->writeMetadata();
    });
    std::printf("exiv2_carry_ms %.1f (a second pass over the written file)\n", exiv2);
#endif
    return ours.isEmpty() ? 1 : 0;
}
