// The names by which scripts reach the tool window's controls: control
// names, labels, tooltips and captions.
#pragma once

#include <string_view>

#include "engine/brush/presets.h"

namespace quillon {

struct SliderName {
    const char* control;
    const char* label;
};

inline constexpr SliderName kSliderNames[8] = {
    {"HProp1", "Size"},  {"HProp8", "Press"}, {"HProp5", "Opacity"}, {"HProp6", "Step"},
    {"HProp7", "Paper"}, {"HProp2", "Red"},   {"HProp3", "Green"},   {"HProp4", "Blue"},
};

// What a button does: a preset acts on press, a command on click, a drag
// handle on its pointer events; a swatch does nothing.
enum class ButtonRole { Preset, Command, Handle, Swatch };

struct ButtonName {
    const char* control;
    const char* name;  // tooltip or caption; empty for none
    ButtonRole role;
};

inline constexpr ButtonName kButtonNames[15] = {
    {"kv_button1", "Undo", ButtonRole::Command},
    {"kv_button2", "Clear", ButtonRole::Command},
    {"kv_button3", "Get image from Tarnwick", ButtonRole::Command},
    {"kv_button4", "Send image to Tarnwick", ButtonRole::Command},
    {"kv_button5", "", ButtonRole::Swatch},
    {"kv_button6", "Ink", ButtonRole::Preset},
    {"kv_button7", "Gel brush", ButtonRole::Preset},
    {"kv_button8", "Pen", ButtonRole::Preset},
    {"kv_button9", "Water brush", ButtonRole::Preset},
    {"kv_button10", "", ButtonRole::Swatch},
    {"kv_button11", "Actual size", ButtonRole::Command},
    {"kv_button12", "Fit to window", ButtonRole::Command},
    {"kv_button13", "Pan", ButtonRole::Handle},
    {"kv_button14", "Zoom", ButtonRole::Handle},
    {"kv_button15", "Mode", ButtonRole::Command},
};

// Each returns null when nothing has that name (names are case-sensitive).
const SliderName* FindSlider(std::string_view name);
const ButtonName* FindButton(std::string_view name);
const ModeEntry* FindModeEntry(std::string_view name);

}  // namespace quillon
