// A small engine on a blank image, with a display surface and a fake window
// that keeps what was copied into it, as the canvas does with what the
// engine's operations return.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/changed_rect.h"
#include "engine/core/cpu.h"
#include "engine/paint_state.h"
#include "engine/render/display_surface.h"
#include "engine/startup.h"

namespace quillon::testing {

class FakeCanvas {
public:
    FakeCanvas(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0) {}

    // The canvas's copy of a rectangle of the surface, which lies on it.
    void Copy(const DisplaySurface& surface, const WindowRect& r) {
        if (r.empty() || !surface.DibBitmap) return;
        const DibSection& s = *surface.DibBitmap;
        ++copies;
        for (int32_t j = 0; j < r.h; ++j)
            for (int32_t i = 0; i < r.w; ++i) {
                const int32_t X = r.x + i, Y = r.y + j;
                if (X < 0 || Y < 0 || X >= width || Y >= height) continue;
                uint32_t v;
                std::memcpy(&v, s.bytes.data() + (size_t(Y) * size_t(s.rowLength) + size_t(X)) * 4, 4);
                pixels[size_t(Y) * size_t(width) + size_t(X)] = v;
                ++pixelsCopied;
            }
    }
    // 0x00RRGGBB of a window pixel (the unused byte masked off).
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; }

    int32_t width, height;
    std::vector<uint32_t> pixels;
    int copies = 0;
    long pixelsCopied = 0;
};

class EngineTest : public ::testing::Test {
protected:
    // The state and the surface run the loops of `level`: by default the
    // ones this machine would run.
    explicit EngineTest(CpuLevel level = DetectCpuLevel()) : st(level), surface(level) {}

    void Start(int32_t w, int32_t h, uint8_t grey = 255) {
        canvas = std::make_unique<FakeCanvas>(w, h);
        StartEngineOnBlankImage(st, w, h, grey);
        surface.Fit(w, h);
    }
    void SetUp() override { Start(32, 24); }

    // What the canvas does with an engine operation's result.
    void Show(const ChangedRect& change) {
        canvas->Copy(surface, ShowChange(surface, st, st, change, canvas->width, canvas->height));
    }
    // The canvas's BlitBuffers: the window follows the fake window's size.
    void Blit(const Plane& r, const Plane& g, const Plane& b, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
        canvas->Copy(surface, surface.BlitBuffers(st, st.BufferWidth, st.BufferHeight, r, g, b, x1, y1, x2, y2,
                                                  canvas->width, canvas->height));
    }
    void BlitImage() { Blit(st.ImageR, st.ImageG, st.ImageB, 0, 0, st.BufferWidth - 1, st.BufferHeight - 1); }

    void FillImage(uint8_t r, uint8_t g, uint8_t b) {
        st.ImageR.fill(r);
        st.ImageG.fill(g);
        st.ImageB.fill(b);
        CopyImageToPreview(st);
    }

    PaintState st;
    DisplaySurface surface;
    std::unique_ptr<FakeCanvas> canvas;
};

}  // namespace quillon::testing
