// Layer and pattern pixels to planes and back, as the GIMP host converts them.
#include <gtest/gtest.h>

#include <vector>

#include "host/gimp/gimp_pixels.h"

namespace quillon {
namespace {

TEST(GimpPixels, ChannelsOfColourAndGreyPixels) {
    const std::vector<uint8_t> rgba = {1, 2, 3, 4, 5, 6, 7, 8};  // 2 x 1
    for (int c = 0; c < 3; ++c) {
        const Plane p = ChannelOf(rgba.data(), 2, 1, 4, c);
        EXPECT_EQ(p(0, 0), 1 + c);
        EXPECT_EQ(p(1, 0), 5 + c);
    }
    const std::vector<uint8_t> greyAlpha = {10, 99, 20, 98};  // 1 x 2
    for (int c = 0; c < 3; ++c) {
        const Plane p = ChannelOf(greyAlpha.data(), 1, 2, 2, c);
        EXPECT_EQ(p(0, 0), 10);
        EXPECT_EQ(p(0, 1), 20);
    }
}

TEST(GimpPixels, ColourGoesBackWithAlphaKept) {
    Plane r(2, 1), g(2, 1), b(2, 1);
    r(0, 0) = 10, g(0, 0) = 20, b(0, 0) = 30;
    r(1, 0) = 255, g(1, 0) = 0, b(1, 0) = 1;
    std::vector<uint8_t> rgba = {0, 0, 0, 77, 0, 0, 0, 0};
    PutColour(r, g, b, rgba.data(), 4);
    EXPECT_EQ(rgba, (std::vector<uint8_t>{10, 20, 30, 77, 255, 0, 1, 0}));
}

TEST(GimpPixels, GreyIsTheRoundedMean) {
    struct Case { uint8_t r, g, b, grey; };
    const Case cases[] = {{0, 0, 1, 0}, {0, 1, 1, 1}, {255, 255, 254, 255}, {200, 40, 90, 110}, {1, 0, 0, 0}, {2, 0, 0, 1}};
    for (const Case& c : cases) {
        Plane r(1, 1, c.r), g(1, 1, c.g), b(1, 1, c.b);
        std::vector<uint8_t> ya = {0, 123};
        PutColour(r, g, b, ya.data(), 2);
        EXPECT_EQ(ya[0], c.grey) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(ya[1], 123);
    }
}

TEST(GimpPixels, PatternsAsGreyLevels) {
    struct Case { int bpp; std::vector<uint8_t> pixel; uint8_t grey; };
    const Case cases[] = {
        {1, {77}, 77},
        {2, {77, 255}, 77},
        {2, {0, 0}, 255},          // transparent shows the white paper
        {2, {0, 128}, 127},        // half over white
        {3, {90, 90, 90}, 90},     // grey stays itself
        {3, {255, 0, 0}, 87},      // 255 * 11 / 32
        {3, {0, 0, 255}, 39},
        {4, {0, 255, 0, 255}, 127},
        {4, {10, 20, 30, 0}, 255},
    };
    for (const Case& c : cases) {
        const Plane p = PatternToGrey(c.pixel.data(), 1, 1, c.bpp);
        ASSERT_EQ(p.width(), 1);
        EXPECT_EQ(p(0, 0), c.grey) << "bpp " << c.bpp;
    }
    // Row-major bytes land at (x, y).
    const std::vector<uint8_t> two = {1, 2, 3, 4, 5, 6};  // 3 x 2
    const Plane p = PatternToGrey(two.data(), 3, 2, 1);
    EXPECT_EQ(p(2, 0), 3);
    EXPECT_EQ(p(0, 1), 4);
}

// One pixel's fate in a send: painted or not (as the layer sees the colour),
// changed in GIMP or not (its bytes), inside the selection or not.
TEST(GimpPixels, SendWritesOnlyWhatThePaintingChanged) {
    struct Case {
        const char* what;
        bool grey;
        uint8_t base[3], sent[3];
        bool gimpChanged;
        float mask;  // < 0: no selection
        bool noBase;
        SendPlan::Fate fate;
    };
    const Case cases[] = {
        {"not painted", false, {1, 2, 3}, {1, 2, 3}, false, -1, false, SendPlan::Kept},
        {"not painted, GIMP's edit", false, {1, 2, 3}, {1, 2, 3}, true, -1, false, SendPlan::Kept},
        {"painted", false, {1, 2, 3}, {1, 2, 4}, false, -1, false, SendPlan::Written},
        {"painted over GIMP's edit", false, {1, 2, 3}, {9, 2, 3}, true, -1, false, SendPlan::Conflict},
        {"grey, same mean", true, {10, 10, 10}, {9, 10, 11}, false, -1, false, SendPlan::Kept},
        {"grey, another mean", true, {10, 10, 10}, {12, 10, 10}, false, -1, false, SendPlan::Written},
        {"outside the selection", false, {1, 2, 3}, {5, 2, 3}, false, 0.0f, false, SendPlan::Unselected},
        {"at the selection's soft edge", false, {1, 2, 3}, {5, 2, 3}, false, 0.25f, false, SendPlan::Written},
        {"the layer's format changed", false, {1, 2, 3}, {5, 2, 3}, false, -1, true, SendPlan::Conflict},
        {"the format changed, not painted", false, {1, 2, 3}, {1, 2, 3}, false, -1, true, SendPlan::Kept},
    };
    for (const Case& c : cases) {
        // A 2 x 1 layer of 4-byte pixels; the second pixel is neither painted nor changed.
        Plane br(2, 1, c.base[0]), bg(2, 1, c.base[1]), bb(2, 1, c.base[2]);
        Plane r = br, g = bg, b = bb;
        r(0, 0) = c.sent[0], g(0, 0) = c.sent[1], b(0, 0) = c.sent[2];
        const std::vector<uint8_t> taken = {10, 20, 30, 40, 50, 60, 70, 80};
        std::vector<uint8_t> now = taken;
        if (c.gimpChanged) now[3] ^= 1;  // one bit of alpha is a change too
        const float mask[2] = {c.mask, 1.0f};
        const SendPlan plan = PlanSend(br, bg, bb, r, g, b, c.grey, c.noBase ? nullptr : taken.data(), now.data(), 4,
                                       c.mask < 0 ? nullptr : mask);
        ASSERT_EQ(plan.fate.size(), 2u);
        EXPECT_EQ(plan.fate[0], c.fate) << c.what;
        EXPECT_EQ(plan.fate[1], SendPlan::Kept) << c.what;
        EXPECT_EQ(plan.written, c.fate == SendPlan::Written ? 1 : 0) << c.what;
        EXPECT_EQ(plan.conflicts, c.fate == SendPlan::Conflict ? 1 : 0) << c.what;
    }
}

// Three painted pixels of a 4 x 1 layer of two bytes a channel and alpha;
// GIMP changed the second and the fourth. Kept, GIMP's edits stay; painted
// over, they are written too. Written pixels keep their alpha bytes.
TEST(GimpPixels, ConflictsAreKeptUnlessPaintedOver) {
    for (const bool overwrite : {false, true}) {
        Plane br(4, 1, 0), bg(4, 1, 0), bb(4, 1, 0);
        Plane r(4, 1, 0), g(4, 1, 0), b(4, 1, 0);
        for (int x = 0; x < 3; ++x) r(x, 0) = uint8_t(100 + x);
        const int bpp = 8, alpha = 2;  // RGBA, 16 bits a channel
        std::vector<uint8_t> taken(4 * bpp);
        for (size_t i = 0; i < taken.size(); ++i) taken[i] = uint8_t(i);
        std::vector<uint8_t> now = taken;
        now[1 * bpp] = 0xEE;
        now[3 * bpp] = 0xEE;
        SendPlan plan = PlanSend(br, bg, bb, r, g, b, false, taken.data(), now.data(), bpp, nullptr);
        EXPECT_EQ(plan.conflicts, 1);
        SettleConflicts(plan, overwrite);
        EXPECT_EQ(plan.written, overwrite ? 3 : 2);

        // The colours to convert, RGBA 8-bit, alpha opaque, in pixel order.
        const std::vector<uint8_t> colours = WrittenColours(plan, r, g, b, 4);
        std::vector<uint8_t> want = {100, 0, 0, 255};
        if (overwrite) want.insert(want.end(), {101, 0, 0, 255});
        want.insert(want.end(), {102, 0, 0, 255});
        EXPECT_EQ(colours, want);

        // Converted pixels (here 0xC0 + their order) go in; alpha as the layer has it.
        std::vector<uint8_t> converted(size_t(plan.written) * bpp);
        for (size_t i = 0; i < converted.size(); ++i) converted[i] = uint8_t(0xC0 + i / bpp);
        std::vector<uint8_t> layer = now;
        PutWritten(plan, converted.data(), layer.data(), bpp, alpha);
        for (int px = 0; px < 4; ++px) {
            const bool written = px == 0 || px == 2 || (px == 1 && overwrite);
            const int order = px == 0 ? 0 : px == 1 ? 1 : overwrite ? 2 : 1;
            for (int k = 0; k < bpp; ++k) {
                const uint8_t want = written && k < bpp - alpha ? uint8_t(0xC0 + order) : now[px * bpp + k];
                EXPECT_EQ(layer[px * bpp + k], want) << "pixel " << px << " byte " << k << (overwrite ? " over" : " kept");
            }
        }
        const WrittenArea area = WrittenBox(plan, 4);
        EXPECT_EQ(area.x, 0);
        EXPECT_EQ(area.width, 3);
        EXPECT_EQ(area.height, 1);
    }
}

// After a send, settled pixels (written, or left as GIMP has them) take the
// sent colour as the base; a pixel outside the selection keeps its base, so
// that a later send with a wider selection still writes it.
TEST(GimpPixels, TheBaseAdvancesOverSettledPixels) {
    Plane br(3, 1, 0), bg(3, 1, 0), bb(3, 1, 0);
    Plane r(3, 1, 7), g(3, 1, 0), b(3, 1, 0);
    const std::vector<uint8_t> taken = {1, 2, 3};
    std::vector<uint8_t> now = {1, 9, 3};
    const float mask[3] = {1, 1, 0};
    const SendPlan plan = PlanSend(br, bg, bb, r, g, b, false, taken.data(), now.data(), 1, mask);
    AdvanceBase(plan, r, g, b, br, bg, bb);
    EXPECT_EQ(br(0, 0), 7);
    EXPECT_EQ(br(1, 0), 7);  // GIMP's kept: settled all the same
    EXPECT_EQ(br(2, 0), 0);
}

}  // namespace
}  // namespace quillon
