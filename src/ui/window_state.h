// What the windows own of the program's state: the colour pickers' hue,
// saturation and value (the tool window's), the colour-pick key and the
// caption (the canvas window's).
#pragma once

#include <string>

#include "engine/colour/hue_strip.h"
#include "engine/core/state.h"

namespace quillon {

inline constexpr const char* kAppTitle = "Quillon for Glimmerfold - Spline based paint engine";

struct WindowState : PickerColour {
    Bool16 PickMode = kFalse;
    std::string AppTitle;
};

}  // namespace quillon
