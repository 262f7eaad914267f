// One run of the program: the state record, the host, the windows; startup,
// playing a script, closing.
#pragma once

#include <QString>

#include <memory>
#include <vector>

#include "app/script.h"
#include "engine/paint_state.h"
#include "host/host.h"
#include "ui/window_state.h"

namespace quillon {

class Form1;
class Form2;

class Session {
public:
    Session();
    ~Session();

    // Startup: the host this factory makes, its paper and image, then the
    // windows; returns false with a one-line reason.
    bool Main(const HostFactory& makeHost, QString* error);

    // Plays the lines; returns 0, or 1 with a "script:LINE: ..." message when
    // a file can't be read or written. With timings, each line's handling
    // time (its events dispatched) is added there.
    int Play(const std::vector<ScriptLine>& lines, QString* error, class LineTimings* timings = nullptr);
    // Closes the canvas as a person would, if it is still open.
    void CloseCanvas();
    bool CanvasOpen() const;

    QString DumpJson() const;
    bool WriteDump(const QString& file, QString* error) const;

    PaintState& state() { return st_; }
    WindowState& windows() { return win_; }
    Form1* canvas() const { return canvas_.get(); }
    Form2* tools() const { return tools_; }
    // The host's script controls (host-image, host-paper, host-fail and the
    // dump's host part); null for a host without them.
    ScriptedHost* host() const;

private:
    int PlayLine(const ScriptLine& line, QString* problem);

    // At the processor level detected once, when the session is made (or
    // the lower one QUILLON_CPU_LEVEL names); the canvas and the host take
    // it from here.
    PaintState st_;
    WindowState win_;
    std::shared_ptr<Host> host_;
    std::unique_ptr<Form1> canvas_;
    Form2* tools_ = nullptr;  // owned by the canvas window
};

// Writes three planes as a PNG; false with a reason when it can't.
bool SavePlanes(const Plane& r, const Plane& g, const Plane& b, const QString& file, QString* error);

}  // namespace quillon
