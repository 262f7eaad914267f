// quillon-fuzz-seeds DIR: writes the picture target's seeds, small pictures of
// several kinds (colour, alpha, grey, palette, 16-bit, one bit) in every
// format Qt both writes and reads. Each file starts with the byte that gives
// the picture target its suffix, as that target reads its input.
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>

namespace {

QImage Picture(QImage::Format format, int w, int h) {
    QImage img(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgba(x * 20, y * 30, (x + y) * 11, 255 - x * 15));
    return img.convertToFormat(format);
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillon-fuzz-seeds DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    if (!QDir().mkpath(dir)) {
        std::fprintf(stderr, "cannot make %s\n", argv[1]);
        return 1;
    }
    const struct { const char* name; QImage::Format format; int w, h; } kinds[] = {
        {"rgb", QImage::Format_RGB32, 12, 8},      {"rgba", QImage::Format_ARGB32, 10, 6},
        {"grey", QImage::Format_Grayscale8, 7, 5}, {"palette", QImage::Format_Indexed8, 9, 4},
        {"deep", QImage::Format_RGBA64, 6, 6},     {"mono", QImage::Format_Mono, 16, 3},
    };
    const QList<QByteArray> readable = QImageReader::supportedImageFormats();
    int written = 0;
    auto write = [&](const QString& name, char pick, const QByteArray& bytes) {
        QFile f(dir + "/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(QByteArray(1, pick) + bytes) != bytes.size() + 1) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            std::exit(1);
        }
        ++written;
    };
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        const qsizetype pick = readable.indexOf(format);
        if (pick < 0) continue;
        for (const auto& kind : kinds) {
            QByteArray bytes;
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::WriteOnly);
            QImageWriter writer(&buffer, format);
            if (!writer.write(Picture(kind.format, kind.w, kind.h)) || bytes.isEmpty()) continue;
            const QString name = QString("%1-%2").arg(QString(format), kind.name);
            write(name, char(pick), bytes);
            // Without a suffix the content decides; cut short, the reader must refuse.
            if (kind.format == QImage::Format_RGB32) {
                write(name + "-nosuffix", char(readable.size()), bytes);
                write(name + "-truncated", char(pick), bytes.left(bytes.size() / 2));
            }
        }
    }
    std::printf("%d seeds in %s\n", written, qPrintable(dir));
    return written > 0 ? 0 : 1;
}
