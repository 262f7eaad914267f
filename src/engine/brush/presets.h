// The four brush presets and the eleven blend-mode menu entries.
#pragma once

#include <cstdint>

#include "engine/core/state.h"

namespace quillon {

struct BrushPreset {
    const char* control;  // the button that selects it
    const char* tooltip;
    int32_t relief, blendMode, curve;
};

inline constexpr BrushPreset kBrushPresets[4] = {
    {"kv_button8", "Pen", 0, 0, 0},
    {"kv_button6", "Ink", 0, 3, 2},
    {"kv_button7", "Gel brush", 1, 0, 1},
    {"kv_button9", "Water brush", 0, 3, 1},
};

// Sets BrushRelief, BlendMode and BrushCurve, in that order.
void ApplyPreset(BrushSettings& st, const BrushPreset& preset);

struct ModeEntry {
    const char* name;
    const char* caption;
    int32_t blendMode;
};

// In menu order.
inline constexpr ModeEntry kModeEntries[11] = {
    {"ModeDefault", "Default", 0},      {"ModeAdd", "Add", 1},         {"ModeSub", "Subtract", 2},
    {"ModeMult", "Multiply", 3},        {"ModeDiv", "Divide", 4},      {"ModeScreen", "Screen", 5},
    {"MenuGreater", "Greater than", 6}, {"MenuLess", "Less than", 7},  {"ModeAnd", "And", 8},
    {"ModeOr", "Or", 9},                {"ModeXor", "Xor", 10},
};

}  // namespace quillon
