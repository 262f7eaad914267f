// Qt's own decode of a picture file, the yardstick for Quillon's startup.
// Usage: qt_decode FILE
#include <QImage>

#include <chrono>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: qt_decode FILE\n");
        return 2;
    }
    const auto a = std::chrono::steady_clock::now();
    QImage img(QString::fromLocal8Bit(argv[1]));
    const auto b = std::chrono::steady_clock::now();
    if (img.isNull()) {
        std::fprintf(stderr, "%s: cannot read\n", argv[1]);
        return 1;
    }
    std::printf("decode_ms %.1f width %d height %d\n", std::chrono::duration<double>(b - a).count() * 1e3,
                img.width(), img.height());
    return 0;
}
