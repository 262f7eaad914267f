/*
 * Linear searches accepting either a control name or its label or caption; the first match in
 * table order wins.
 */
#include "ui/tools/tool_names.h"

namespace quillon {

const SliderName* FindSlider(std::string_view name) {
    for (const SliderName& s : kSliderNames)
        if (name == s.control || name == s.label) return &s;
    return nullptr;
}

const ButtonName* FindButton(std::string_view name) {
    for (const ButtonName& b : kButtonNames)
        if (name == b.control || (*b.name && name == b.name)) return &b;
    return nullptr;
}

const ModeEntry* FindModeEntry(std::string_view name) {
    for (const ModeEntry& m : kModeEntries)
        if (name == m.name || name == m.caption) return &m;
    return nullptr;
}

}  // namespace quillon
