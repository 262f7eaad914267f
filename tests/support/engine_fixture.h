// A small engine on a blank image, shown in a fake canvas window that keeps
// what the block transfers copied into it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/display_surface.h"
#include "engine/paint_state.h"
#include "engine/startup.h"

namespace quillon::testing {

class FakeCanvas : public CanvasWindowSink {
public:
    FakeCanvas(int32_t w, int32_t h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0) {}

    bool IsVisible() const override { return visible; }
    void SetCaption(const std::string& c) override { caption = c; }
    int32_t ClientWidth() const override { return width; }
    int32_t ClientHeight() const override { return height; }
    void CopyFromSurface(const DibSection& s, int32_t srcX, int32_t srcY, int32_t dstX,
                         int32_t dstY, int32_t w, int32_t h) override {
        ++copies;
        for (int32_t j = 0; j < h; ++j)
            for (int32_t i = 0; i < w; ++i) {
                const int32_t X = dstX + i, Y = dstY + j;
                if (X < 0 || Y < 0 || X >= width || Y >= height) continue;
                uint32_t v;
                std::memcpy(&v, &s.bytes[(size_t(srcY + j) * size_t(s.rowLength) + size_t(srcX + i)) * 4], 4);
                pixels[size_t(Y) * size_t(width) + size_t(X)] = v;
                ++pixelsCopied;
            }
    }
    // 0x00RRGGBB of a window pixel (the unused byte masked off).
    uint32_t At(int32_t x, int32_t y) const { return pixels[size_t(y) * size_t(width) + size_t(x)] & 0xFFFFFF; }

    bool visible = true;
    std::string caption;
    int32_t width, height;
    std::vector<uint32_t> pixels;
    int copies = 0;
    long pixelsCopied = 0;
};

class EngineTest : public ::testing::Test {
protected:
    void Start(int32_t w, int32_t h, uint8_t grey = 255) {
        canvas = std::make_unique<FakeCanvas>(w, h);
        SetCanvasWindow(canvas.get());
        StartEngineOnBlankImage(st, w, h, grey);
    }
    void SetUp() override { Start(32, 24); }
    void TearDown() override { SetCanvasWindow(nullptr); }

    void FillImage(uint8_t r, uint8_t g, uint8_t b) {
        st.ImageR.fill(r);
        st.ImageG.fill(g);
        st.ImageB.fill(b);
        CopyImageToPreview(st);
    }

    PaintState st;
    std::unique_ptr<FakeCanvas> canvas;
};

}  // namespace quillon::testing
