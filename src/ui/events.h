// The events of a session, as its kind and values: what the windows take in
// (the canvas's pointer, wheel, keys, size, place, menu and closing; the tool
// window's controls; the tablet), and what a played script adds (answers to
// questions, the host's image, paper and failures). Each is told, as it is
// handled, to the session's listener, which hands it on to whoever listens
// (the recorder); a recording played back gives the same events again.
#pragma once

#include <cstdint>
#include <string>

namespace quillon {

enum class EventKind {
    Down, Move, Up, Wheel, KeyDown, KeyUp, KeyPress, Resize, Window, Menu, Close,
    Set, Press, Click, Mode, Handle, Hue, Triangle,
    TabletPacket, TabletProximity,
    Answer, HostImage, HostPaper, HostFail,
};

struct SessionEvent {
    SessionEvent() = default;
    explicit SessionEvent(EventKind k) : kind(k) {}
    // A pointer event.
    SessionEvent(EventKind k, int16_t b, int16_t s, float px, float py) : kind(k), buttons(b), shift(s), x(px), y(py) {}

    EventKind kind = EventKind::Close;
    // A pointer's buttons and shift mask and its position (canvas, handles,
    // hue strip, triangle).
    int16_t buttons = 0, shift = 0;
    float x = 0, y = 0;
    // Whole numbers: a wheel's delta; a key or character code; a width and
    // height; a screen position; a tablet packet's x, y, pressure and
    // altitude, or its proximity; 1 for yes or on, 0 for no or off.
    int32_t n[4] = {0, 0, 0, 0};
    double value = 0;  // a slider's
    // A menu item, slider, button, mode entry or handle by the name scripts
    // use; a file.
    std::string name;
    // A drag handle's down, move or up: 'd', 'm' or 'u'. An answer the user
    // gave to a question asked by the event before it: kAnsweredAfter. A
    // place the window system gave the canvas: kPlacedBySystem.
    char phase = 0;
};

inline constexpr char kAnsweredAfter = 'a';
inline constexpr char kPlacedBySystem = 'p';

class EventListener {
public:
    virtual ~EventListener() = default;
    virtual void Heard(const SessionEvent& event) = 0;
};

// Tells the listener, if there is one.
inline void Tell(EventListener* listener, const SessionEvent& event) {
    if (listener) listener->Heard(event);
}

}  // namespace quillon
