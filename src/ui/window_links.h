// What a session hands its windows besides the state: the host, the
// listener of their events, their message boxes, and, in scripts and tests,
// a simulated pen tablet.
#pragma once

#include <optional>

#include "host/host.h"
#include "ui/events.h"
#include "ui/message_box.h"
#include "ui/tablet/tablet.h"

namespace quillon {

struct WindowLinks {
    Host* host = nullptr;             // null: no image exchange, no wallpaper
    EventListener* events = nullptr;  // null: nobody listens
    MessageBoxes& messages;
    // When set as the canvas loads, its tablet is this one instead of the
    // system's.
    const std::optional<SimulatedTablet>& tablet;
};

}  // namespace quillon
