// Paints a few strokes with the engine alone (no windows) and saves the
// result as a PNG: a quick look at the dabs, curves, relief and blend modes.
#include <QGuiApplication>
#include <QImage>

#include <cmath>
#include <cstdio>
#include <string>

#include "state/startup.h"
#include "stroke/capture.h"

using namespace quillon;

namespace {

struct Brush {
    float size, r, g, b;
    int mode, curve, relief;
    float pressureFrom, pressureTo;
};

// One wavy stroke from (x0, y) to (x1, y), its pressure running between two values.
void Stroke(PaintState& st, const Brush& br, float x0, float x1, float y, float wave) {
    st.BrushSize = br.size;
    st.PaintR = br.r;
    st.PaintG = br.g;
    st.PaintB = br.b;
    st.BlendMode = br.mode;
    st.BrushCurve = br.curve;
    st.BrushRelief = br.relief;
    const int moves = int(std::abs(x1 - x0) / 3);
    auto at = [&](int i, float& x, float& yy) {
        const float u = float(i) / float(moves);
        x = x0 + (x1 - x0) * u;
        yy = y + wave * std::sin(u * 6.2831853f * 1.5f);
        st.PenPressure = br.pressureFrom + (br.pressureTo - br.pressureFrom) * u;
    };
    float x, yy;
    at(0, x, yy);
    st.Stroking = kTrue;
    StartStroke(st, x, yy);
    for (int i = 1; i <= moves; ++i) {
        at(i, x, yy);
        CapturePoint(st, x, yy, 1);
    }
    CommitStroke(st, x, yy);
    st.PenPressure = 1;
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const std::string out = argc > 1 ? argv[1] : "quillon-demo.png";
    const int W = 480, H = 360;

    PaintState st;
    StartEngineOnBlankImage(st, W, H, 255);
    // A soft warm-to-cool background, so the blend modes have something to act on.
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            st.ImageR(x, y) = uint8_t(250 - x * 60 / W);
            st.ImageG(x, y) = uint8_t(235 - y * 30 / H);
            st.ImageB(x, y) = uint8_t(200 + x * 50 / W);
        }
    CopyImageToPreview(st);

    const Brush strokes[] = {
        {2, 20, 20, 30, 0, 0, 0, 1, 1},          // Pen
        {10, 30, 40, 120, 0, 0, 0, 0.1f, 1},     // pressure rising
        {12, 10, 10, 10, 0, 1, 0, 1, 1},         // Ink curve
        {14, 200, 60, 40, 0, 2, 1, 1, 1},        // Gel: curve 2 with relief
        {16, 120, 160, 60, 3, 0, 0, 1, 1},       // Multiply
        {16, 90, 90, 255, 5, 0, 0, 1, 1},        // Screen
        {20, 255, 255, 255, 2, 0, 1, 1, 0.3f},   // Subtract with relief, pressure falling
    };
    float y = 30;
    for (const Brush& b : strokes) {
        Stroke(st, b, 30, W - 30, y, 12);
        y += 48;
    }

    QImage img(W, H, QImage::Format_RGB32);
    for (int yy = 0; yy < H; ++yy) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(yy));
        for (int x = 0; x < W; ++x) row[x] = qRgb(st.ImageR(x, yy), st.ImageG(x, yy), st.ImageB(x, yy));
    }
    if (!img.save(QString::fromStdString(out), "PNG")) {
        std::fprintf(stderr, "quillon-demo: cannot write %s\n", out.c_str());
        return 1;
    }
    std::printf("quillon-demo: wrote %s (%d x %d)\n", out.c_str(), W, H);
    return 0;
}
