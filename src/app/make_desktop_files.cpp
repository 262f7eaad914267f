// Makes what a desktop needs to list Quillon: its icon at the usual sizes and
// its .desktop entry, whose picture types are the ones this build can read.
//   quillon-desktop-files DIR
// writes DIR/quillon.desktop and DIR/icons/hicolor/NxN/apps/quillon.png.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <cmath>
#include <cstdio>

namespace {

// A sheet of paper with one spline stroke that swells with pressure, drawn
// in a 256-unit box and scaled, so every size is drawn, not resampled.
QImage Icon(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(size / 256.0, size / 256.0);

    QLinearGradient paper(0, 16, 0, 240);
    paper.setColorAt(0, QColor(255, 251, 240));
    paper.setColorAt(1, QColor(236, 226, 204));
    p.setPen(QPen(QColor(120, 104, 80), 6));
    p.setBrush(paper);
    p.drawRoundedRect(QRectF(20, 20, 216, 216), 28, 28);

    // The stroke: a cubic from lower left to upper right, its width rising and
    // falling like a pen pressed and lifted.
    const QPointF a(52, 196), c1(70, 60), c2(170, 230), b(206, 62);
    auto at = [&](double t) {
        const double u = 1 - t;
        return a * (u * u * u) + c1 * (3 * u * u * t) + c2 * (3 * u * t * t) + b * (t * t * t);
    };
    const int steps = 64;
    QPolygonF left, right;
    for (int i = 0; i <= steps; ++i) {
        const double t = double(i) / steps;
        const QPointF d = at(std::min(1.0, t + 0.01)) - at(std::max(0.0, t - 0.01));
        const double len = std::hypot(d.x(), d.y());
        const QPointF n(-d.y() / len, d.x() / len);
        const double w = 4 + 18 * std::sin(M_PI * t) * (0.6 + 0.4 * t);
        left << at(t) + n * w;
        right.prepend(at(t) - n * w);
    }
    QLinearGradient ink(a, b);
    ink.setColorAt(0, QColor(32, 64, 160));
    ink.setColorAt(1, QColor(190, 40, 80));
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    p.drawPolygon(left + right);
    // The round ends of the stroke.
    p.setBrush(QColor(32, 64, 160));
    p.drawEllipse(a, 4, 4);
    p.setBrush(QColor(190, 40, 80));
    p.drawEllipse(b, 4, 4);
    return img;
}

QString DesktopEntry() {
    QStringList types;
    for (const QByteArray& t : QImageReader::supportedMimeTypes()) types << QString::fromLatin1(t);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Quillon\n"
           "GenericName=Paint Engine\n"
           "Comment=Paint on a picture with spline-smoothed, pressure-sensitive strokes\n"
           "Exec=quillon %f\n"
           "Icon=quillon\n"
           "Terminal=false\n"
           "Categories=Graphics;2DGraphics;RasterGraphics;\n"
           "Keywords=paint;brush;draw;tablet;\n"
           "MimeType=" + types.join(';') + ";\n";
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillon-desktop-files DIR\n");
        return 2;
    }
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (const int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const QString folder = QString("%1/icons/hicolor/%2x%2/apps").arg(dir).arg(size);
        if (!QDir().mkpath(folder) || !Icon(size).save(folder + "/quillon.png")) {
            std::fprintf(stderr, "quillon-desktop-files: cannot write %s/quillon.png\n", qPrintable(folder));
            return 1;
        }
    }
    QFile desktop(dir + "/quillon.desktop");
    if (!desktop.open(QIODevice::WriteOnly | QIODevice::Truncate) || desktop.write(DesktopEntry().toUtf8()) < 0 ||
        !desktop.flush()) {
        std::fprintf(stderr, "quillon-desktop-files: cannot write %s\n", qPrintable(desktop.fileName()));
        return 1;
    }
    return 0;
}
