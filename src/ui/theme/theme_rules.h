// The host's colour theme: its twelve stored values and the rules that turn
// them into the colours of a window's controls; and where a wallpaper's
// tiles go.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillon {

struct ThemeKey {
    const char* key;
    int32_t fallback;
};

// In the order they are read.
inline constexpr ThemeKey kThemeKeys[12] = {
    {"Shine_Color", 0xE0E0E0},           {"Shadow_Color", 0x202020},
    {"Button_Fill_Color", 0xC0C0C0},     {"Scroll_Fill_Color", 0x9E958F},
    {"Scroll_Bar_Color", 0xFFFFFF},      {"Textbox_Fill_Color", 0x665555},
    {"Textbox_Text_Color", 0x88EEFF},    {"Special_Tool_Color", 0xC1BEC9},
    {"Special_Setting_Color", 0xC5C5B6}, {"Special_Action_Color", 0xB5BFBD},
    {"Borderless_Buttons", 0},           {"Borderless_Scrollers", 0},
};

struct Theme {
    int32_t Shine_Color, Shadow_Color, Button_Fill_Color, Scroll_Fill_Color, Scroll_Bar_Color,
        Textbox_Fill_Color, Textbox_Text_Color, Special_Tool_Color, Special_Setting_Color,
        Special_Action_Color, Borderless_Buttons, Borderless_Scrollers;
};

// The window's backdrop, whatever the store holds; the label text colour.
constexpr int32_t kBackdropColour = 0x9E958F;
constexpr int32_t kLabelTextColour = 0;

// A stored value: the text of a number, a fraction going to the nearest whole
// number (halves to even). A missing value, or text that is not a number
// within the 32-bit range, gives the fallback.
int32_t ThemeValue(const std::optional<std::string>& stored, int32_t fallback);

// The twelve values, each looked up by key in the table's order.
Theme ReadThemeValues(const std::function<std::optional<std::string>(const char* key)>& lookup);

// What a themed button gets: face, shading, edges, border.
struct ButtonLook {
    int32_t face;
    double gradient;
    int32_t highlight, shadow;
    bool borderless;
};
// Null for a button tagged "Color", which keeps its own look. Tags are exact text.
std::optional<ButtonLook> ButtonLookFor(const Theme& theme, std::string_view tag);

struct SliderLook {
    int32_t fill, bar, highlight, shadow;
};
SliderLook SliderLookFor(const Theme& theme);

// Where Draw_Pattern puts a w x h tile on a W x H area: x = 0, w, .. while
// x <= W and y = 0, h, .. while y <= H, rows first. Empty for a tile without
// width or height.
std::vector<std::pair<int32_t, int32_t>> PatternTiles(int32_t W, int32_t H, int32_t w, int32_t h);

}  // namespace quillon
