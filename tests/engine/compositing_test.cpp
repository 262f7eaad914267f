/*
 * RenderSegment is checked as it blends paint into the image and preview planes wherever FxBuffer
 * holds coverage, inside a box around a segment. The Compositing fixture starts a 16 x 16 engine
 * with a brush size of 1. Each test sets coverage, blend mode, opacity and paper, renders, and
 * reads single pixels back. CompositingAt repeats the row test at every processor level the
 * machine has. MixAbovePlain holds each faster span and row loop to the Plain loop's output, byte
 * for byte.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/composite/compositing.h"
#include "support/cpu_levels.h"
#include "support/engine_fixture.h"

using namespace quillon;
using quillon::testing::EngineTest;
using quillon::testing::LevelsAbovePlain;
using quillon::testing::LevelsToTest;
using quillon::testing::LevelTitle;

namespace {

class Compositing : public EngineTest {
protected:
    // The level defaults to the detected one; CompositingAt passes its test parameter instead, so
    // EngineTest builds the engine at that level.
    explicit Compositing(CpuLevel level = DetectCpuLevel()) : EngineTest(level) {}
    void SetUp() override {
        // Every plane is 16 x 16, so the coordinates in the tests below run from 0 to 15.
        Start(16, 16);
        // The brush size widens the rendered box by that many pixels on each side, as
        // ReversedCornersCoverTheSamePixels shows with a size of 2.
        st.BrushSize = 1;
    }
    void Paint(float r, float g, float b) {
        st.PaintR = r;
        st.PaintG = g;
        st.PaintB = b;
    }
    // The paper texture is one value throughout, and its width and height are set together with
    // it.
    void Paper(int32_t w, int32_t h, uint8_t value) {
        st.PaperTexture = Plane(w, h, value);
        st.PaperWidth = w;
        st.PaperHeight = h;
    }
};

// One covered pixel (8, 8) on a plain image, committed.
TEST_F(Compositing, OnePixelFormulas) {
    // Each case covers one pixel at a given mode, opacity and coverage, over an image value, with
    // optional paper and curve, and gives the expected result.
    struct Case {
        const char* what;
        int mode, opacity, coverage, image;
        float paint;
        int paperAmount, paperValue, curve, expected;
    };
    // Mixed = ((255 - a) x image + a x paint) div 255, where a = coverage x opacity div 255. For
    // example, opacity 128 gives a = 128 and (127 x 0 + 128 x 255) div 255 = 128. Paper amount 200
    // over a value of 128 takes 200 x 128 / 255, about 100, off the coverage, so a = 155 and (100
    // x 255) div 255 = 100. Multiply gives 200 x 128 / 255, which is 100. Modes 0 to 4 and 10 are
    // the ones the names label.
    const Case cases[] = {
        {"default, full opacity replaces", 0, 255, 255, 100, 37, 0, 0, 0, 37},
        {"default, opacity 128: black under white", 0, 128, 255, 0, 255, 0, 0, 0, 128},
        {"default, half coverage", 0, 255, 128, 0, 255, 0, 0, 0, 128},
        {"paint rounds halves to even", 0, 255, 255, 0, 2.5f, 0, 0, 0, 2},
        {"Add", 1, 255, 255, 100, 200, 0, 0, 0, 255},
        {"Subtract", 2, 255, 255, 100, 30, 0, 0, 0, 70},
        {"Multiply", 3, 255, 255, 200, 128, 0, 0, 0, 100},
        {"Multiply at opacity 128", 3, 128, 255, 200, 128, 0, 0, 0, (100 * 128 + 127 * 200) / 255},
        {"Divide", 4, 255, 255, 2, 1, 0, 0, 0, 128},
        {"Xor", 10, 255, 255, 0xF0, 0x3C, 0, 0, 0, 0xCC},
        {"paper takes its share", 0, 255, 255, 255, 0, 128, 200, 0, 100},
        {"full paper removes all paint", 0, 255, 255, 255, 0, 255, 255, 0, 255},
        {"curve 1 at full coverage", 0, 255, 255, 255, 0, 0, 0, 1, 173},
        {"curve 2 at level 61", 0, 255, 61, 255, 0, 0, 0, 2, 127},
        {"curve 2 keeps level 1 at zero", 0, 255, 1, 255, 0, 0, 0, 2, 255},
    };
    // Every case refills the image, clears the coverage and resets the paper, so no case sees what
    // the one before it left.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FillImage(uint8_t(c.image), uint8_t(c.image), uint8_t(c.image));
        // Only (8, 8) is covered, so (7, 8) has to keep the image value.
        st.FxBuffer.fill(0);
        st.FxBuffer(8, 8) = uint8_t(c.coverage);
        st.BlendMode = c.mode;
        st.BrushOpacity = float(c.opacity);
        st.BrushCurve = c.curve;
        st.PaperAmount = c.paperAmount;
        Paper(4, 4, uint8_t(c.paperValue));
        Paint(c.paint, c.paint, c.paint);
        RenderSegment(st, kRenderCommit, 8, 8, 8, 8);
        EXPECT_EQ(st.ImageR(8, 8), c.expected);
        EXPECT_EQ(st.ImageG(8, 8), c.expected);
        EXPECT_EQ(st.ImageB(8, 8), c.expected);
        EXPECT_EQ(st.ImageR(7, 8), c.image) << "uncovered neighbours stay";
    }
}

// At full coverage and opacity, each channel takes its own paint byte: 10, 20 and 30 become 200,
// 100 and 0.
TEST_F(Compositing, ChannelsMixSeparately) {
    FillImage(10, 20, 30);
    st.FxBuffer(3, 3) = 255;
    Paint(200, 100, 0);
    RenderSegment(st, kRenderCommit, 3, 3, 3, 3);
    EXPECT_EQ(st.ImageR(3, 3), 200);
    EXPECT_EQ(st.ImageG(3, 3), 100);
    EXPECT_EQ(st.ImageB(3, 3), 0);
}

TEST_F(Compositing, ZeroOpacityLeavesThePixelAlone) {
    // Coverage 1 at opacity 254: 254 div 255 is 0, so nothing is written,
    // not even the unchanged image value into the preview.
    FillImage(100, 100, 100);
    // A preview value unlike the image value: if anything were written to the preview, this 7
    // would change.
    st.PreviewR(5, 5) = 7;
    st.FxBuffer(5, 5) = 1;
    st.BrushOpacity = 254;
    st.BlendMode = 1;
    Paint(255, 255, 255);
    RenderSegment(st, kRenderPreview | kRenderCommit, 5, 5, 5, 5);
    EXPECT_EQ(st.PreviewR(5, 5), 7);
    EXPECT_EQ(st.ImageR(5, 5), 100);
    // At opacity 255 the same coverage gives 1 and the pixel is written:
    // (255 x 1 + 254 x 100) div 255 = 100 into both planes.
    st.BrushOpacity = 255;
    RenderSegment(st, kRenderPreview | kRenderCommit, 5, 5, 5, 5);
    EXPECT_EQ(st.PreviewR(5, 5), 100);
    EXPECT_EQ(st.ImageR(5, 5), 100);
}

// The preview flag alone writes the preview and leaves the image unchanged. The commit flag alone
// writes the image, and the canvas copy count shows it sends nothing to the window.
TEST_F(Compositing, FlagsChooseTheTargetPlanes) {
    FillImage(255, 255, 255);
    st.FxBuffer(4, 4) = 255;
    Show(RenderSegment(st, kRenderPreview, 4, 4, 4, 4));
    EXPECT_EQ(st.PreviewR(4, 4), 0);
    EXPECT_EQ(st.ImageR(4, 4), 255);
    EXPECT_EQ(canvas->At(4, 4), 0u);
    EXPECT_EQ(canvas->At(3, 4), 0xFFFFFFu) << "the window shows the preview around the change too";
    FillImage(255, 255, 255);
    const int copies = canvas->copies;
    Show(RenderSegment(st, kRenderCommit, 4, 4, 4, 4));
    EXPECT_EQ(st.ImageR(4, 4), 0);
    EXPECT_EQ(st.PreviewR(4, 4), 255);
    EXPECT_EQ(canvas->copies, copies) << "a commit shows nothing by itself";
}

// An inverted pen (altitude -1) paints white over black paint. Mode 0 gives 255; every other mode
// gives the blend table's entry for white over 60, with the table indexed from mode 1, so Multiply
// is entry 2.
TEST_F(Compositing, InvertedPenPaintsWhiteInEveryMode) {
    st.PenAltitude = -1;
    Paint(0, 0, 0);
    for (int mode = 0; mode <= 10; ++mode) {
        FillImage(60, 60, 60);
        st.FxBuffer(6, 6) = 255;
        st.BlendMode = mode;
        RenderSegment(st, kRenderCommit, 6, 6, 6, 6);
        const int expected = mode == 0 ? 255 : st.BlendTable(255, 60, mode - 1);
        EXPECT_EQ(st.ImageR(6, 6), expected) << "mode " << mode;
    }
    EXPECT_EQ(st.BlendTable(255, 60, 2), 60) << "Multiply with white leaves the image";
}

// The expected values fit 128 plus the coverage at the lower-right neighbour minus the coverage at
// the upper-left one, clamped to 0..255. At (9, 9) that is 128 + 150 - 100 = 178; at (2, 9) it is
// 128 + 0 - 255, which clamps to 0. Pixels in the border keep 128.
TEST_F(Compositing, ReliefLightensAndDarkensWithinItsBorder) {
    // Mode 0 with paint equal to the image keeps 128, so only relief moves it.
    FillImage(128, 128, 128);
    Paint(128, 128, 128);
    st.BrushRelief = 1;
    struct Cov { int x, y, c; };
    const Cov coverage[] = {{5, 5, 255},  {6, 6, 255},  {8, 8, 100},  {9, 9, 100}, {10, 10, 150},
                            {1, 8, 255},  {2, 9, 255},  {13, 3, 255}, {14, 4, 255},
                            {4, 13, 255}, {5, 14, 255}, {6, 15, 255}};
    for (const Cov& c : coverage) st.FxBuffer(c.x, c.y) = uint8_t(c.c);
    RenderSegment(st, kRenderCommit, 0, 0, 15, 15);
    struct Want { int x, y, value; const char* why; };
    const Want wants[] = {
        {5, 5, 255, "rising to the lower right lightens, clamped at 255"},
        {6, 6, 0, "rising to the upper left darkens, clamped at 0"},
        {8, 8, 228, "+100"},
        {9, 9, 178, "+50"},
        {10, 10, 28, "-100"},
        {1, 8, 128, "column 1 is in the border"},
        {2, 9, 0, "column 2 is not"},
        {13, 3, 255, "column W-3 is not in the border"},
        {14, 4, 128, "column W-2 is"},
        {4, 13, 255, "row H-3 is not in the border"},
        {5, 14, 128, "row H-2 is"},
        {6, 15, 128, "the last row is"},
        {7, 7, 128, "no coverage: untouched"},
    };
    for (const Want& w : wants) EXPECT_EQ(st.ImageR(w.x, w.y), w.value) << w.why;
}

// The 2 x 1 paper repeats along each row. At (6, 6), the lower-right neighbour (7, 7) loses 100 of
// its 200 coverage to the paper, and the upper-left one is empty, so the result is 128 + 100 - 0 =
// 228.
TEST_F(Compositing, ReliefReadsPaperAtEachNeighbour) {
    FillImage(128, 128, 128);
    Paint(128, 128, 128);
    st.BrushRelief = 1;
    st.PaperAmount = 255;
    Paper(2, 1, 0);
    st.PaperTexture(1, 0) = 100;  // odd columns lose 100 coverage
    st.FxBuffer(6, 6) = 200;      // even column: keeps 200
    st.FxBuffer(7, 7) = 200;      // lower right of (6, 6), odd: 100
    RenderSegment(st, kRenderCommit, 6, 6, 6, 6);
    EXPECT_EQ(st.ImageR(6, 6), 228);
}

// With a brush size of 2, the box runs from floor(min - 2) to floor(max + 2) on each axis,
// whichever order the corners come in.
TEST_F(Compositing, ReversedCornersCoverTheSamePixels) {
    st.BrushSize = 2;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) st.FxBuffer(x, y) = 255;
    RenderSegment(st, kRenderCommit, 9.5f, 10.2f, 4.3f, 3.7f);
    const Plane reversed = st.ImageR;
    FillImage(255, 255, 255);
    RenderSegment(st, kRenderCommit, 4.3f, 3.7f, 9.5f, 10.2f);
    EXPECT_EQ(st.ImageR, reversed);
    EXPECT_EQ(st.ImageR(2, 1), 0);   // floor(4.3 - 2), floor(3.7 - 2)
    EXPECT_EQ(st.ImageR(11, 12), 0); // floor(9.5 + 2), floor(10.2 + 2)
    EXPECT_EQ(st.ImageR(1, 5), 255);
    EXPECT_EQ(st.ImageR(12, 5), 255);
    EXPECT_EQ(st.ImageR(5, 13), 255);
}

// A 0 x 0 paper is passed over even with a paper amount set, so full coverage still paints black.
TEST_F(Compositing, EmptyPaperIsSkipped) {
    FillImage(255, 255, 255);
    st.PaperAmount = 200;
    Paper(0, 0, 0);
    st.FxBuffer(3, 3) = 255;
    RenderSegment(st, kRenderCommit, 3, 3, 3, 3);
    EXPECT_EQ(st.ImageR(3, 3), 0);
}

// The box is clipped to the image. The last call lies wholly outside the image and has no
// expectation: it passes as long as it returns.
TEST_F(Compositing, BoxesPastTheImageAreClipped) {
    st.FxBuffer(15, 15) = 255;
    st.FxBuffer(0, 0) = 255;
    RenderSegment(st, kRenderCommit | kRenderPreview, -50, -50, 1e9f, 1e9f);
    EXPECT_EQ(st.ImageR(15, 15), 0);
    EXPECT_EQ(st.ImageR(0, 0), 0);
    RenderSegment(st, kRenderCommit | kRenderPreview, -1e30f, 3, -1e29f, 4);  // wholly outside
}

// The cleared box runs from the floor of the lower corner up to and including the floor of the
// upper one: 12.1 and 13.0 give 12..15 and 13..15. Boxes that lie beyond the image, or end below
// column 0, clear nothing.
TEST_F(Compositing, ClearFXbufferIncludesTheLastColumnAndRow) {
    st.FxBuffer.fill(9);
    ClearFXbuffer(st, 15.9f, 15.2f, 12.1f, 13.0f);  // corners in either order
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(st.FxBuffer(x, y), (x >= 12 && y >= 13) ? 0 : 9) << x << "," << y;
    st.FxBuffer.fill(9);
    ClearFXbuffer(st, 20, 20, 30, 30);
    ClearFXbuffer(st, -9, -9, -0.5f, 40);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(st.FxBuffer(x, y), 9);
}

// Compositing at each processor level this machine has.
class CompositingAt : public Compositing, public ::testing::WithParamInterface<CpuLevel> {
protected:
    CompositingAt() : Compositing(GetParam()) {}
};
// One instance runs for each level LevelsToTest returns, titled by LevelTitle.
INSTANTIATE_TEST_SUITE_P(Levels, CompositingAt, ::testing::ValuesIn(LevelsToTest()), LevelTitle());

// Whole rows go through the row kernel in blocks of 32: coverage in runs and
// gaps, spans ending inside a block, at the image's last bytes, and boxes
// that cut rows, at full opacity (the coverage is the opacity) and at 128.
TEST_P(CompositingAt, RowsMatchThePixelFormula) {
    // A fixed seed keeps every run on the same bytes.
    std::mt19937 random(5);
    struct Size {
        int w, h;
    };
    // The widths fall below, just past and well past the 32-byte blocks, so spans end inside a
    // block and at the image's last bytes.
    for (const Size size : {Size{1, 3}, Size{31, 2}, Size{33, 5}, Size{70, 9}, Size{129, 4}})
        for (int opacity : {255, 128})
            for (int box = 0; box < 4; ++box) {
                Start(size.w, size.h);
                st.BrushOpacity = float(opacity);
                Paint(30, 140, 250);
                for (Plane* p : {&st.ImageR, &st.ImageG, &st.ImageB, &st.PreviewR, &st.PreviewG, &st.PreviewB})
                    for (int y = 0; y < size.h; ++y)
                        for (int x = 0; x < size.w; ++x) (*p)(x, y) = uint8_t(random());
                for (int y = 0; y < size.h; ++y)
                    for (int x = 0; x < size.w; ++x)
                        st.FxBuffer(x, y) = (x / 5 + y) % 3 == 0 ? 0 : uint8_t(random() % 4 == 0 ? 255 : random());
                // Bit 0 of box moves the left edge in by w / 3, and bit 1 moves the right edge in
                // by w / 4: at w = 70, box 3 runs from 23 to 52.
                const int left = box & 1 ? size.w / 3 : 0, right = box & 2 ? size.w - 1 - size.w / 4 : size.w - 1;
                const Plane image[3] = {st.ImageR, st.ImageG, st.ImageB};
                const Plane preview[3] = {st.PreviewR, st.PreviewG, st.PreviewB};
                // A brush size of 0 keeps the box exactly at left..right, over every row.
                st.BrushSize = 0;
                RenderSegment(st, kRenderPreview | kRenderCommit, float(left), 0, float(right), float(size.h - 1));
                const Plane* after[2][3] = {{&st.PreviewR, &st.PreviewG, &st.PreviewB}, {&st.ImageR, &st.ImageG, &st.ImageB}};
                const int paint[3] = {30, 140, 250};
                for (int y = 0; y < size.h; ++y)
                    for (int x = 0; x < size.w; ++x)
                        for (int ch = 0; ch < 3; ++ch) {
                            const int c = st.FxBuffer(x, y);
                            // For example, c = 200 at opacity 128 gives 25600 div 255 = 100.
                            const int a = c * opacity / 255;  // the opacity table: c x opacity div 255
                            const int v = image[ch](x, y);
                            // Where a is 0, both planes keep their old bytes, and the preview
                            // keeps its own value, not the image's.
                            const bool written = a != 0 && x >= left && x <= right;  // no opacity: left alone
                            const int mixed = ((255 - a) * v + a * paint[ch]) / 255;
                            ASSERT_EQ((*after[0][ch])(x, y), written ? mixed : preview[ch](x, y))
                                << size.w << "x" << size.h << " opacity " << opacity << " box " << box << " at " << x << "," << y;
                            ASSERT_EQ((*after[1][ch])(x, y), written ? mixed : v);
                        }
            }
}

TEST(SortPair, OrdersTwoFloats) {
    float a = 3, b = -1;
    SortPair(a, b);
    EXPECT_EQ(a, -1);
    EXPECT_EQ(b, 3);
    SortPair(a, b);
    EXPECT_EQ(a, -1);
}

// The compositing loops above Plain, each against the plain ones.
class MixAbovePlain : public ::testing::TestWithParam<CpuLevel> {};
INSTANTIATE_TEST_SUITE_P(Levels, MixAbovePlain, ::testing::ValuesIn(LevelsAbovePlain()), LevelTitle());
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(MixAbovePlain);

// Spans of every length up to past a few blocks, opacity in runs and gaps,
// into the preview, the image (which is also the row read) or both: every
// byte of every row, the block's room past the span included, as the plain
// loop leaves it; and the row loop, which touches exactly its n bytes.
TEST_P(MixAbovePlain, SpansAndRowsMatchThePlainLoops) {
    // Both sets of loops come from the same lookup, one at Plain and one at the level under test.
    const MixKernels plain = MixKernelsAt(CpuLevel::Plain), k = MixKernelsAt(GetParam());
    std::mt19937 rng(37);
    auto randomBytes = [&](size_t n) {
        std::vector<uint8_t> v(n);
        for (uint8_t& x : v) x = uint8_t(rng());
        return v;
    };
    for (size_t n = 0; n <= 300; ++n) {
        // Room is n rounded up to a multiple of 32, plus one more block: n = 33 gives 96. The
        // comparison covers all of it, so a byte written past the span would be caught.
        const size_t room = ((n + 31) & ~size_t(31)) + 32;
        std::vector<uint8_t> a = randomBytes(room);
        const int gaps = int(rng() % 3);  // none, some, most
        for (size_t i = 0; i < room; ++i)
            if ((gaps == 1 && (i / 7) % 3 == 0) || (gaps == 2 && (i / 40) % 4 != 1) || rng() % 9 == 0) a[i] = 0;
        const uint8_t q[3] = {uint8_t(rng()), uint8_t(rng()), uint8_t(rng())};
        // Bit 1 of targets writes the preview and bit 2 writes the image, so 3 writes both.
        for (int targets = 1; targets <= 3; ++targets) {
            std::vector<uint8_t> image[2][3], preview[2][3];
            for (int ch = 0; ch < 3; ++ch) {
                // Both runs start from identical copies, so any difference comes from the loops
                // alone.
                image[0][ch] = image[1][ch] = randomBytes(room);
                preview[0][ch] = preview[1][ch] = randomBytes(room);
            }
            for (int run = 0; run < 2; ++run) {
                SpanRows r{};
                for (int ch = 0; ch < 3; ++ch) {
                    // The row read is the image buffer itself, so with the image as a target the
                    // span reads and writes the same bytes.
                    r.v[ch] = image[run][ch].data();
                    r.preview[ch] = targets & 1 ? preview[run][ch].data() : nullptr;
                    r.image[ch] = targets & 2 ? image[run][ch].data() : nullptr;
                }
                (run == 0 ? plain : k).span(r, a.data(), q, n);
            }
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_EQ(image[1][ch], image[0][ch]) << "span of " << n << ", targets " << targets << ", channel " << ch;
                ASSERT_EQ(preview[1][ch], preview[0][ch]) << "span of " << n << ", targets " << targets;
            }
        }
        // The buffers are 40 bytes longer than n, and the whole buffer is compared, which shows
        // the row loop writes only its n bytes. In place, the row read and the row written are the
        // same buffer.
        for (const bool inPlace : {false, true}) {
            const std::vector<uint8_t> v = randomBytes(n + 40);
            std::vector<uint8_t> want = inPlace ? v : randomBytes(n + 40), got = want;
            plain.row(want.data(), inPlace ? want.data() : v.data(), a.data(), q[0], n);
            k.row(got.data(), inPlace ? got.data() : v.data(), a.data(), q[0], n);
            ASSERT_EQ(got, want) << "row of " << n << (inPlace ? ", in place" : "");
        }
    }
}

// Every opacity against every byte, for every paint byte: the loops above
// Plain may divide by 255 another way, which must agree everywhere.
TEST_P(MixAbovePlain, EveryOpacityByteAndPaintMixAsPlain) {
    const MixKernels plain = MixKernelsAt(CpuLevel::Plain), k = MixKernelsAt(GetParam());
    std::vector<uint8_t> a(65536), v(65536);
    // Index i holds the opacity in its high byte and the image byte in its low byte, so the 65536
    // entries cover every pair.
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i >> 8), v[i] = uint8_t(i);
    for (int q = 0; q < 256; ++q) {
        std::vector<uint8_t> want(65536, 7), got(65536, 7);
        plain.row(want.data(), v.data(), a.data(), uint16_t(q), want.size());
        k.row(got.data(), v.data(), a.data(), uint16_t(q), got.size());
        ASSERT_EQ(got, want) << "paint " << q;
        // The span gets 32 bytes of room past the 65536 it mixes; the vector is cut back to 65536
        // before the comparison.
        std::vector<uint8_t> spanGot(65536 + 32, 7);
        std::vector<uint8_t> rowsV(v), padA(a);
        rowsV.resize(65536 + 32);
        padA.resize(65536 + 32);
        const uint8_t qs[3] = {uint8_t(q), uint8_t(q), uint8_t(q)};
        SpanRows r{};
        // All three channels read the same row and write the same preview with the same paint
        // byte, so the result must equal the plain row's. The image pointers stay null from r{}.
        for (int ch = 0; ch < 3; ++ch) r.v[ch] = rowsV.data(), r.preview[ch] = spanGot.data();
        k.span(r, padA.data(), qs, 65536);
        spanGot.resize(65536);
        ASSERT_EQ(spanGot, want) << "span, paint " << q;
    }
}

}  // namespace
