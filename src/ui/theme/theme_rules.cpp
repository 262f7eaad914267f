/*
 * Turns stored theme text into numbers, and numbers into control looks. ThemeValue parses one
 * value strictly, and ReadThemeValues applies it to each entry of kThemeKeys in order.
 * ButtonLookFor, SliderLookFor and PatternTiles then derive button colours, slider colours and
 * wallpaper tile positions from the result.
 */
#include "ui/theme/theme_rules.h"

#include <charconv>

#include <cmath>

#include "engine/core/numeric.h"

namespace quillon {

int32_t ThemeValue(const std::optional<std::string>& stored, int32_t fallback) {
    if (!stored) return fallback;
    std::string text = *stored;
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return fallback;
    // Trims spaces and tabs at both ends; text made only of blanks has already given the fallback.
    text = text.substr(first, text.find_last_not_of(" \t") - first + 1);
    // Plain decimal only: strtod alone would also take "inf", "nan" and hex.
    if (text.find_first_not_of("0123456789+-.eE") != std::string::npos) return fallback;
    // from_chars reads a dot as the decimal point whatever the user's locale.
    if (text[0] == '+') text.erase(0, 1);
    // from_chars does not accept a leading plus sign, which is why it was dropped above; " +12.5 "
    // reaches here as "12.5".
    double v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(v)) return fallback;
    // Under the default rounding mode, halves go to even: 2.5 gives 2 and 3.5 gives 4.
    const double r = std::nearbyint(v);
    // The range is checked after rounding, so 2147483647.4 passes as 2147483647, while 2147483648
    // gives the fallback.
    if (r < -2147483648.0 || r > 2147483647.0) return fallback;
    return nearest(r);
}

Theme ReadThemeValues(const std::function<std::optional<std::string>(const char* key)>& lookup) {
    int32_t v[12];
    for (int i = 0; i < 12; ++i) v[i] = ThemeValue(lookup(kThemeKeys[i].key), kThemeKeys[i].fallback);
    // This initialisation is positional, so the order of kThemeKeys must match the order of the
    // Theme fields.
    return {v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]};
}

std::optional<ButtonLook> ButtonLookFor(const Theme& t, std::string_view tag) {
    if (tag == "Color") return std::nullopt;
    // Every tag starts with the plain fill and a 1.2 gradient; "Setting", "Action" and "Tool" swap
    // in their special face and a 1.3 gradient. Buttons are borderless only when the stored value
    // is exactly 1.
    ButtonLook look{t.Button_Fill_Color, 1.2, t.Shine_Color, t.Shadow_Color, t.Borderless_Buttons == 1};
    if (tag == "Setting") look.face = t.Special_Setting_Color;
    if (tag == "Action") look.face = t.Special_Action_Color;
    if (tag == "Tool") look.face = t.Special_Tool_Color;
    if (tag == "Setting" || tag == "Action" || tag == "Tool") look.gradient = 1.3;
    return look;
}

SliderLook SliderLookFor(const Theme& t) {
    // Borderless scrollers paint both edges in the fill colour, so no bevel shows.
    if (t.Borderless_Scrollers != 0)
        return {t.Scroll_Fill_Color, t.Scroll_Bar_Color, t.Scroll_Fill_Color, t.Scroll_Fill_Color};
    return {t.Scroll_Fill_Color, t.Scroll_Bar_Color, t.Shine_Color, t.Shadow_Color};
}

std::vector<std::pair<int32_t, int32_t>> PatternTiles(int32_t W, int32_t H, int32_t w, int32_t h) {
    std::vector<std::pair<int32_t, int32_t>> out;
    if (w <= 0 || h <= 0) return out;
    // The 64-bit counters keep x += w from overflowing when W or H is near the 32-bit limit.
    for (int64_t y = 0; y <= H; y += h)
        for (int64_t x = 0; x <= W; x += w) out.emplace_back(int32_t(x), int32_t(y));
    return out;
}

}  // namespace quillon
