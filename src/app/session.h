// One run of the program: the state record, the host, the windows; startup,
// playing a script, closing.
#pragma once

#include <QImage>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

#include "app/script.h"
#include "engine/paint_state.h"
#include "host/host.h"
#include "ui/events.h"
#include "ui/message_box.h"
#include "ui/tablet/tablet.h"
#include "ui/window_state.h"

namespace quillon {

class Form1;
class Form2;

// The session hears every event its windows take in (it is their
// listener) and hands each on to its own listeners; played script lines
// become the same events.
class Session : public EventListener {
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
    // Plays a journal's lines again, its questions answered by its own
    // answers; the windows then go on as they were (their message boxes
    // shown again in a window session). Returns as Play does, with
    // "journal:LINE: ..." messages.
    int Replay(const std::vector<ScriptLine>& lines, QString* error);
    // Plays one event on the windows (or the host): 0, or 1 (a file) or 2
    // (the windows could not do it) with the problem.
    int Play(const SessionEvent& event, QString* problem);

    // The `answer` lines at the top of LINES, taken from them and queued for
    // the questions asked next (while the picture opens), as heard events.
    void QueueLeadingAnswers(std::vector<ScriptLine>& lines);

    // Every event from now on is told to the listener too, until it stops.
    void Listen(EventListener* listener);
    void StopListening(EventListener* listener);
    void Heard(const SessionEvent& event) override;
    // Closes the canvas as a person would, if it is still open.
    void CloseCanvas();
    bool CanvasOpen() const;

    QString DumpJson() const;
    bool WriteDump(const QString& file, QString* error) const;

    PaintState& state() { return st_; }
    WindowState& windows() { return win_; }
    // The windows' message boxes (scripted while a script plays).
    MessageBoxes& messages() { return messages_; }
    // Set before Main: the canvas's tablet is this simulated one.
    void SimulateTablet(const SimulatedTablet& tablet) { tablet_ = tablet; }
    // Set before Main: the stand-in for a journalled session's pen tablet
    // while its journal replays, in place of any other. Ending it opens the
    // one before (a script's simulated tablet, or the system's).
    void StandInTablet(const SimulatedTablet& tablet);
    void EndStandInTablet();
    // While a journal replays into a window session: its `window` lines say
    // where the client was for the pen's packets, and move nothing.
    void SetRecovering(bool recovering) { recovering_ = recovering; }
    Form1* canvas() const { return canvas_.get(); }
    Form2* tools() const { return tools_; }
    // The host's script controls (host-image, host-paper, host-fail and the
    // dump's host part); null for a host without them.
    ScriptedHost* host() const;

private:
    // An `answer` event: heard, and queued for the next question.
    void HearAnswer(const SessionEvent& e);

    // At the processor level detected once, when the session is made (or
    // the lower one QUILLON_CPU_LEVEL names); the canvas and the host take
    // it from here.
    PaintState st_;
    WindowState win_;
    std::shared_ptr<Host> host_;
    std::vector<EventListener*> listeners_;
    MessageBoxes messages_;
    std::optional<SimulatedTablet> tablet_;
    std::optional<std::optional<SimulatedTablet>> beforeStandIn_;
    bool recovering_ = false;
    std::unique_ptr<Form1> canvas_;
    Form2* tools_ = nullptr;  // owned by the canvas window
};

// Writes three planes, or a picture, in the format the file's suffix names
// (else PNG); false with a reason when it can't.
bool SavePlanes(const Plane& r, const Plane& g, const Plane& b, const QString& file, QString* error);
bool SaveScriptImage(const QImage& img, const QString& file, QString* error);

}  // namespace quillon
