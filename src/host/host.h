// The seam to the application whose image Quillon paints. Each host is a
// folder of its own (host/file, host/gimp) and each program links the one
// it runs with; nothing above this header knows which. The program calls
// it through TarnLink (host/tarn_link.h), in the order of the host's own
// operations.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "engine/core/cpu.h"
#include "engine/core/plane.h"

namespace quillon {

// A host operation that failed (the host gone, a file unreadable or unwritable).
class HostError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct ImageSize {
    int32_t width = 0, height = 0;
};

// Asked, before anything is written, when pixels the image sent changes were
// also changed in the host since the image was taken (or last sent): how
// many; true paints over the host's changes there, false keeps them.
using OverwriteQuestion = std::function<bool(int64_t pixels)>;

// An image as three colour planes.
struct RgbPlanes {
    Plane r, g, b;
};

// How the texts name the host application: briefly (a button's tooltip,
// "Get image from ...") and in full (a message, "Can't send the image to
// ..."). The defaults are the names the file host keeps.
struct HostNames {
    std::string brief = "Tarnwick";
    std::string full = "Project Tarnwick";
};

// What the image holds besides its colour, for the display alone: its alpha,
// and how far the host's selection covers each pixel (255 wholly inside),
// one byte a pixel, the image's size. An empty plane: all opaque, or no
// selection (everything may be painted).
struct ImageCover {
    Plane alpha;
    Plane selection;
    bool empty() const { return alpha.empty() && selection.empty(); }
};

class Host {
public:
    virtual ~Host() = default;
    // The size of the host's current image, in pixels.
    virtual ImageSize Size() = 0;
    // The current image: red, green and blue planes of at least Size(),
    // handed over whole.
    virtual RgbPlanes TakeImage() = 0;
    // The paper texture, one byte a pixel.
    virtual Plane Paper() = 0;
    // Takes the planes' content as the host's image, as one undo step of
    // the host's own; the planes stay as they are. A host that keeps what it
    // gave may write only the pixels the planes changed since, and nothing
    // (no undo step) when they changed none; one that sees its own edits
    // since asks OVERWRITE (none given: keep the host's).
    virtual void PutImage(const Plane& r, const Plane& g, const Plane& b, const OverwriteQuestion& overwrite) = 0;
    // A picture file for the tool window's pattern; empty when the host
    // offers none.
    virtual std::string Wallpaper() { return {}; }

    // How the windows' texts name the host.
    virtual HostNames Names() const { return {}; }
    // The host's own window that shows the image, as the window system's
    // native id (an X11 window), for the canvas to belong to; 0 for none.
    virtual uint64_t ParentWindow() { return 0; }
    // The alpha and selection of the image last taken; null when the host
    // has neither. Valid until the next TakeImage.
    virtual const ImageCover* Cover() const { return nullptr; }
    // The host's current paint colour (red, green, blue), which painting
    // starts with; none: Quillon's own.
    virtual std::optional<std::array<uint8_t, 3>> PaintColour() { return std::nullopt; }
};

// Makes the host a program runs with, given the processor level the session
// runs its loops at (for the host's own pixel work); throws HostError when
// it can't.
using HostFactory = std::function<std::shared_ptr<Host>(CpuLevel)>;

// What a played session may do to a host besides the seam: a script's
// host-image, host-paper and host-fail lines, and the state dump's host
// part. The file host answers; a host without it ignores those lines.
class ScriptedHost {
public:
    virtual ~ScriptedHost() = default;
    // As if the picture or the paper were edited in the host.
    virtual void LoadImage(const std::string& file) = 0;
    virtual void LoadPaper(const std::string& file) = 0;
    // While failing, every host operation throws.
    virtual void SetFailing(bool failing) = 0;
    virtual int32_t width() const = 0;
    virtual int32_t height() const = 0;
    // How many times an image was put back.
    virtual int saves() const = 0;
};

}  // namespace quillon
