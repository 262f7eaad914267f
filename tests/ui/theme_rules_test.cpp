/*
 * Checks the theme rules without any widgets. ThemeValue turns a stored text into a whole number
 * or falls back to a default. ReadThemeValues asks a lookup callback for each key in turn and
 * fills a Theme. ButtonLookFor, SliderLookFor and PatternTiles derive button looks, slider colours
 * and wallpaper tile positions from that Theme.
 */
#include <gtest/gtest.h>

#include <map>

#include "ui/theme/theme_rules.h"

using namespace quillon;

namespace {

TEST(ThemeRules, StoredValues) {
    // Halves round to the even neighbour, so 12.5 gives 12 and 13.5 gives 14. Surrounding spaces
    // and an exponent are accepted. Empty, non-numeric, hex, out-of-range or missing text gives
    // the default 77.
    const struct { std::optional<std::string> text; int32_t value; } cases[] = {
        {std::nullopt, 77}, {"14737632", 14737632}, {"12.5", 12}, {"13.5", 14}, {" -1 ", -1},
        {"1e3", 1000},      {"", 77},               {"red", 77},  {"nan", 77},   {"0x10", 77},
        {"1-2", 77},        {"99999999999", 77},
    };
    for (const auto& c : cases) EXPECT_EQ(ThemeValue(c.text, 77), c.value) << c.text.value_or("(missing)");
}

TEST(ThemeRules, DefaultsInReadingOrder) {
    std::vector<std::string> asked;
    const Theme t = ReadThemeValues([&](const char* key) -> std::optional<std::string> {
        asked.push_back(key);
        return std::nullopt;
    });
    ASSERT_EQ(asked.size(), 12u);
    EXPECT_EQ(asked.front(), "Shine_Color");
    EXPECT_EQ(asked.back(), "Borderless_Scrollers");
    EXPECT_EQ(t.Shine_Color, 0xE0E0E0);
    EXPECT_EQ(t.Special_Action_Color, 0xB5BFBD);
    EXPECT_EQ(t.Borderless_Buttons, 0);
}

TEST(ThemeRules, ButtonsByTag) {
    Theme t = ReadThemeValues([](const char*) { return std::nullopt; });
    // Tags match exactly. Lowercase "setting" and unknown tags get the plain look, while a "Color"
    // tag gets no look at all.
    const struct { const char* tag; int32_t face; double gradient; } cases[] = {
        {"", 0xC0C0C0, 1.2},        {"Setting", 0xC5C5B6, 1.3}, {"Action", 0xB5BFBD, 1.3},
        {"Tool", 0xC1BEC9, 1.3},    {"setting", 0xC0C0C0, 1.2}, {"Other", 0xC0C0C0, 1.2},
    };
    for (const auto& c : cases) {
        const auto look = ButtonLookFor(t, c.tag);
        ASSERT_TRUE(look) << c.tag;
        EXPECT_EQ(look->face, c.face) << c.tag;
        EXPECT_EQ(look->gradient, c.gradient) << c.tag;
        EXPECT_EQ(look->highlight, 0xE0E0E0);
        EXPECT_EQ(look->shadow, 0x202020);
        EXPECT_FALSE(look->borderless);
    }
    EXPECT_FALSE(ButtonLookFor(t, "Color"));

    // Only a stored 1 makes buttons borderless; -1 and 2 do not.
    const struct { int32_t stored; bool borderless; } borders[] = {{1, true}, {-1, false}, {2, false}, {0, false}};
    for (const auto& b : borders) {
        t.Borderless_Buttons = b.stored;
        EXPECT_EQ(ButtonLookFor(t, "")->borderless, b.borderless) << b.stored;
    }
}

TEST(ThemeRules, SliderEdges) {
    Theme t = ReadThemeValues([](const char*) { return std::nullopt; });
    t.Scroll_Fill_Color = 0x123456;
    // For sliders, unlike buttons, both 1 and -1 give the edges the fill colour.
    for (int32_t stored : {1, -1}) {
        t.Borderless_Scrollers = stored;
        const SliderLook s = SliderLookFor(t);
        EXPECT_EQ(s.highlight, 0x123456) << stored;
        EXPECT_EQ(s.shadow, 0x123456) << stored;
    }
    t.Borderless_Scrollers = 0;
    const SliderLook s = SliderLookFor(t);
    EXPECT_EQ(s.fill, 0x123456);
    EXPECT_EQ(s.bar, 0xFFFFFF);
    EXPECT_EQ(s.highlight, 0xE0E0E0);
    EXPECT_EQ(s.shadow, 0x202020);
}

TEST(ThemeRules, PatternTiles) {
    // Tiles fill a row first, so tiles[1] is (100, 0). A 100 x 50 tile over 141 x 490 gives 2
    // columns by 10 rows.
    const auto tiles = PatternTiles(141, 490, 100, 50);
    ASSERT_EQ(tiles.size(), 20u);  // x = 0, 100; y = 0, 50, .., 450
    EXPECT_EQ(tiles[1], std::make_pair(100, 0));
    EXPECT_EQ(tiles.back(), std::make_pair(100, 450));
    EXPECT_EQ(PatternTiles(100, 50, 100, 50).size(), 4u) << "a tile may begin on the edge";
    EXPECT_TRUE(PatternTiles(141, 490, 0, 50).empty());
    EXPECT_TRUE(PatternTiles(141, 490, 100, 0).empty());
}

}  // namespace
