// Makes the example files: a sample picture to paint on and a paper texture.
//   quillon-examples DIR
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>

#include "host/file/file_host.h"
#include "host/paper_grain.h"

using namespace quillon;

namespace {

// A quiet landscape: sky, a low sun, two rows of hills and a lake.
QImage SamplePicture() {
    // Format_RGB32 has no alpha, and the sky fill below covers the whole rect, so no pixel keeps
    // the image's uninitialized contents.
    QImage img(640, 480, QImage::Format_RGB32);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 0, 300);
    sky.setColorAt(0, QColor(118, 160, 205));
    sky.setColorAt(1, QColor(244, 214, 170));
    p.fillRect(img.rect(), sky);
    // The outer stop is fully transparent, so the sun's rim fades into the sky rather than ending
    // in a hard edge.
    QRadialGradient sun(470, 210, 60);
    sun.setColorAt(0, QColor(255, 246, 214));
    sun.setColorAt(0.55, QColor(255, 226, 160));
    sun.setColorAt(1, QColor(255, 226, 160, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(sun);
    p.drawEllipse(QPointF(470, 210), 60, 60);
    // Each ridge point sits a sine, plus a 2.7-times-faster sine at 0.4 the amplitude, above base
    // (y grows downward); for the back row at x=0: 270 − 30·sin 0.6 − 12·sin 0.6 ≈ 246.3.
    auto hills = [&](double base, double amp, double freq, double phase, QColor c) {
        QPainterPath path(QPointF(0, 480));
        for (int x = 0; x <= 640; x += 8)
            path.lineTo(x, base - amp * std::sin(x * freq + phase) - amp * 0.4 * std::sin(x * freq * 2.7 + phase));
        path.lineTo(640, 480);
        p.fillPath(path, c);
    };
    // The paler, farther row is drawn first so that the nearer one overlaps it.
    hills(270, 30, 0.011, 0.6, QColor(132, 150, 150));
    hills(320, 24, 0.017, 2.1, QColor(92, 124, 96));
    QLinearGradient lake(0, 360, 0, 480);
    lake.setColorAt(0, QColor(150, 180, 196));
    lake.setColorAt(1, QColor(80, 112, 140));
    p.fillRect(QRect(0, 370, 640, 110), lake);
    p.end();
    return img;
}

QImage PaperPicture() {
    // Each of the 256 grain rows is copied value for value into the matching 8-bit scanline.
    const Plane grain = MakePaperGrain(256, 256);
    QImage img(256, 256, QImage::Format_Grayscale8);
    for (int y = 0; y < 256; ++y) std::copy_n(grain.row(y), 256, img.scanLine(y));
    return img;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    // The folder is not created here; a missing one shows up as the save failure below.
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString("examples");
    if (!SamplePicture().save(dir + "/sample.png") || !PaperPicture().save(dir + "/paper.png")) {
        std::fprintf(stderr, "quillon-examples: cannot write into %s\n", qPrintable(dir));
        return 1;
    }
    std::printf("quillon-examples: wrote %s/sample.png and %s/paper.png\n", qPrintable(dir), qPrintable(dir));
    return 0;
}
