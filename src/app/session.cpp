/*
 * Runs one painting session: builds the paint state from the host's image and paper, creates the
 * canvas and tool windows, and wires them together with callbacks. Script and journal lines play
 * through each verb's player, and most events end up in Play(SessionEvent), which sends them to
 * the canvas, the tool window, the tablet or the host. Events the windows cannot report themselves
 * are passed to the registered listeners through Heard. Answers to message boxes are queued in
 * messages_ ahead of the box that needs them.
 */
#include "app/session.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageWriter>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/script_verbs.h"
#include "app/state_dump.h"
#include "app/timings.h"
#include "engine/brush/tables.h"
#include "engine/core/cpu.h"
#include "engine/core/numeric.h"
#include "engine/startup.h"
#include "host/tarn_link.h"
#include "io/picture_io.h"
#include "ui/canvas/canvas_window.h"
#include "ui/controls/picture_box.h"
#include "ui/controls/slider.h"
#include "ui/message_box.h"
#include "ui/tools/menus.h"
#include "ui/tools/tool_names.h"
#include "ui/tools/tool_window.h"
#include "ui/window_hints.h"

namespace quillon {

bool SaveScriptImage(const QImage& img, const QString& file, QString* error) {
    // The format comes from the file's suffix, and a file with no known suffix is written as PNG.
    QByteArray format = FormatOfSuffix(file);
    if (format.isEmpty()) format = "png";
    return SavePicture(img, file, format, error);
}

bool SavePlanes(const Plane& r, const Plane& g, const Plane& b, const QString& file, QString* error) {
    // Only the red plane is tested for being empty, and its size sets the picture's size. The
    // green and blue planes are read at the same coordinates.
    if (r.empty()) {
        *error = QString("cannot write %1: there is no image").arg(file);
        return false;
    }
    QImage img(r.width(), r.height(), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        // Each pixel takes the three plane values at (x, y). For example, red 255, green 0 and
        // blue 0 give an opaque pure red.
        for (int x = 0; x < img.width(); ++x) row[x] = qRgb(r(x, y), g(x, y), b(x, y));
    }
    return SaveScriptImage(img, file, error);
}

namespace {

// The processor level this run's loops take: the detected one, or a lower
// one asked for through QUILLON_CPU_LEVEL (to compare levels on one machine).
CpuLevel ProgramCpuLevel() {
    std::string problem;
    const CpuLevel level = RequestedCpuLevel(DetectCpuLevel(), std::getenv("QUILLON_CPU_LEVEL"), &problem);
    // A bad request is only reported on stderr, and the level RequestedCpuLevel returns is still
    // used.
    if (!problem.empty()) std::fprintf(stderr, "quillon: %s\n", problem.c_str());
    return level;
}

}  // namespace

Session::Session() : st_(ProgramCpuLevel()) {
    // What the user answers is an event of the session like any other.
    messages_.Answered = [this](Answer a, const QString& file) {
        SessionEvent e{EventKind::Answer};
        // Answer codes are 2 for save-as, 1 for yes and 0 for no, as in CheckAnswer and
        // WriteAnswer, so a recorded answer plays back the same way.
        e.n[0] = a == Answer::SaveAs ? 2 : a == Answer::Yes ? 1 : 0;
        e.name = file.toStdString();
        // Only this path, the user's own answer, sets the phase to kAnsweredAfter. Answers played
        // from a line go through HearAnswer with the phase their checker left.
        e.phase = kAnsweredAfter;
        Heard(e);
    };
}
Session::~Session() = default;

// Null when the host is not a ScriptedHost. host-fail, host-image and host-paper lines then do
// nothing to the host.
ScriptedHost* Session::host() const { return dynamic_cast<ScriptedHost*>(host_.get()); }

// Order matters: the view and undo state first, then the host and its link, the tables, the paper
// and image sizes, and only then the windows, which read all of these.
bool Session::Main(const HostFactory& makeHost, QString* error) {
    try {
        InitViewAndUndo(st_);
        host_ = makeHost(st_.cpu);
        if (!host_) throw HostError("the host could not be started");
        TarnLink link(*host_);
        BuildCurveTable(st_);
        BuildBlendTable(st_);
        st_.PaperWidth = nearest(link.Tarn_GetPaperWidth());
        st_.PaperHeight = nearest(link.tarn_GetPaperHeight());
        st_.PaperTexture = link.Tarn_GetPaper();
        st_.BufferWidth = nearest(link.Tarn_BufferWidth());
        st_.BufferHeight = nearest(link.Tarn_BufferHeight());
        // The sizes are rounded with nearest() first, so a size that rounds to 0 is refused as
        // well.
        if (st_.BufferWidth <= 0 || st_.BufferHeight <= 0)
            throw HostError("the host's image is empty");
        Plane r = link.Tarn_GetRBuffer();
        Plane g = link.Tarn_GetGBuffer();
        Plane b = link.Tarn_GetBBuffer();
        // The planes may be larger than the image but never smaller in either dimension, so every
        // pixel within BufferWidth × BufferHeight can be read.
        for (const Plane* p : {&r, &g, &b})
            if (p->width() < st_.BufferWidth || p->height() < st_.BufferHeight)
                throw HostError("the host's image planes are smaller than its image");
        // The planes are moved into the state, so r, g and b must not be used after this.
        TakeStartupImage(st_, std::move(r), std::move(g), std::move(b));

        const WindowLinks links{host_.get(), this, messages_, tablet_};
        canvas_ = std::make_unique<Form1>(st_, win_, links);
        canvas_->CreateDisplayDib();
        win_.AppTitle = kAppTitle;

        // The tool window, owned by the canvas window, which shows it while
        // it loads and closes it (after the menu form) when it closes.
        tools_ = new Form2(st_, win_, links, *canvas_);
        canvas_->ShowToolWindow = [this] { tools_->ShowOwned(); };
        canvas_->FrameChanged = [this] { tools_->OwnerMoved(); };
        canvas_->ReadBrushSliders = [this] {
            // Copies the Press, Size, Opacity and Step sliders into the paint state as floats
            // whenever the canvas asks for them.
            st_.PressAmount = float(tools_->HProp8->value());
            st_.BrushSize = float(tools_->HProp1->value());
            st_.BrushOpacity = float(tools_->HProp5->value());
            st_.StepAmount = float(tools_->HProp6->value());
        };
        // A picked colour goes into the Red, Green and Blue sliders, in that
        // order, each write running its change (which sets the paint colour),
        // then the triangle is drawn again.
        canvas_->ColourChosen = [this](uint8_t red, uint8_t green, uint8_t blue) {
            tools_->HProp2->setValue(red);
            tools_->HProp3->setValue(green);
            tools_->HProp4->setValue(blue);
            tools_->DrawTriangle();
        };
        canvas_->CloseOtherWindows = [this] { tools_->CloseWithMenus(); };
        canvas_->PatternPicture = [this] { return &tools_->Image1->Picture(); };

        // The host's part ends here: the canvas is shown, and with its load
        // step the tool window.
        canvas_->show();
        // Painting starts in the host's paint colour, set as the user would
        // set it, so that a recording or a journal starts in it too.
        if (const auto colour = host_->PaintColour()) {
            // SliderEvent is used rather than setting the state directly, so each write runs its
            // change as a user's edit would and is heard by any listener.
            tools_->SliderEvent(tools_->HProp2, (*colour)[0]);
            tools_->SliderEvent(tools_->HProp3, (*colour)[1]);
            tools_->SliderEvent(tools_->HProp4, (*colour)[2]);
        }
    } catch (const HostError& e) {
        *error = QString::fromStdString(e.what());
        // Every failure returns false with a message and leaves whatever had been built so far in
        // the session.
        return false;
    } catch (const std::bad_alloc&) {
        *error = QString("a %1 x %2 picture does not fit in this machine's memory")
                     .arg(st_.BufferWidth).arg(st_.BufferHeight);
        return false;
    } catch (const AppError& e) {
        *error = QString("the display surface for a %1 x %2 image could not be created (%3)")
                     .arg(st_.BufferWidth).arg(st_.BufferHeight).arg(e.what());
        return false;
    }
    return true;
}

// False both before Main has made a canvas and after the canvas has closed.
bool Session::CanvasOpen() const { return canvas_ && canvas_->IsOpen(); }

void Session::CloseCanvas() {
    // Queued events are processed even when the canvas is already closed, so pending work still
    // runs.
    if (CanvasOpen()) canvas_->CloseEvent();
    QCoreApplication::processEvents();
}

QString Session::DumpJson() const {
    DumpSources src;
    src.canvas = canvas_.get();
    src.host = host();
    // Without a tool window the dump simply has no tools part.
    if (tools_) src.toolsJson = ToolsJson(*tools_);
    return StateJson(st_, win_, src);
}

bool Session::WriteDump(const QString& file, QString* error) const {
    return SaveBytes(DumpJson().toUtf8(), file, error);
}

int Session::Play(const std::vector<ScriptLine>& lines, QString* error, LineTimings* timings) {
    // Scripted mode is turned on for good here, unlike Replay, which puts the old setting back.
    messages_.SetScripted(true);
    if (canvas_) canvas_->EndFirstPlacement();  // the script acts as the user from here
    for (const ScriptLine& line : lines) {
        QString problem;
        QElapsedTimer clock;
        clock.start();
        // Every thread's CPU time: a large redraw's helpers work for the line.
        const int64_t cpu = timings ? ProcessCpuNs() : 0;
        const int code = line.verb->play(*this, line, &problem);
        // Queued events, such as repaints and a close, run before the timing is read and before
        // the next line plays, so each line's cost includes what it caused.
        QCoreApplication::processEvents();
        if (timings) timings->Add(line.number, line.fields[0], clock.nsecsElapsed(), ProcessCpuNs() - cpu);
        if (code != 0) {
            *error = QString("script:%1: %2").arg(line.number).arg(problem);
            return code;
        }
        // Once the canvas has closed, playing stops and the script counts as a success, even with
        // lines left.
        if (!CanvasOpen()) break;  // closed: playing stops here
    }
    return 0;
}

int Session::Replay(const std::vector<ScriptLine>& lines, QString* error) {
    const bool scripted = messages_.Scripted();
    messages_.SetScripted(true);
    int code = 0;
    for (const ScriptLine& line : lines) {
        QString problem;
        code = line.verb->play(*this, line, &problem);
        // The user's own input waits until the journal has played.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (code != 0) {
            *error = QString("journal:%1: %2").arg(line.number).arg(problem);
            // Scripted mode is restored even after a failing line, and the failing line's code is
            // returned.
            break;
        }
        if (!CanvasOpen()) break;
    }
    messages_.SetScripted(scripted);
    return code;
}

void Session::StandInTablet(const SimulatedTablet& tablet) {
    if (!beforeStandIn_) beforeStandIn_ = tablet_;
    tablet_ = tablet;
}

void Session::EndStandInTablet() {
    if (!beforeStandIn_) return;
    tablet_ = *beforeStandIn_;
    beforeStandIn_.reset();
    // Called after the tablet is restored, so the canvas reopens it with the original settings.
    if (canvas_) canvas_->ReopenTablet();
}

void Session::HearAnswer(const SessionEvent& e) {
    // Listeners hear the answer before it is queued for the next message box.
    Heard(e);
    if (e.n[0] == 2) messages_.QueueAnswer(Answer::SaveAs, QString::fromStdString(e.name));
    else messages_.QueueAnswer(e.n[0] ? Answer::Yes : Answer::No);
}

void Session::QueueLeadingAnswers(std::vector<ScriptLine>& lines) {
    size_t n = 0;
    // Only the unbroken run of answer lines at the start is queued and then removed, so Play does
    // not play them a second time. For example, "answer yes", "answer no", "down ..." queues two
    // answers and leaves the list starting at down.
    for (; n < lines.size() && lines[n].verb->kind == EventKind::Answer; ++n) HearAnswer(lines[n].event);
    lines.erase(lines.begin(), lines.begin() + std::ptrdiff_t(n));
}

void Session::Listen(EventListener* listener) { listeners_.push_back(listener); }

// Removes every registration of the listener, not just the first.
void Session::StopListening(EventListener* listener) { std::erase(listeners_, listener); }

void Session::Heard(const SessionEvent& event) {
    // Listeners are told in the order they registered.
    for (EventListener* l : listeners_) l->Heard(event);
}

int Session::Play(const SessionEvent& e, QString* problem) {
    // The canvas must exist, so Main must have succeeded before any event plays.
    Form1& form = *canvas_;
    switch (e.kind) {
        case EventKind::Down: form.PointerEvent('d', e.buttons, e.shift, e.x, e.y); break;
        case EventKind::Move: form.PointerEvent('m', e.buttons, e.shift, e.x, e.y); break;
        case EventKind::Up: form.PointerEvent('u', e.buttons, e.shift, e.x, e.y); break;
        case EventKind::Wheel: form.WheelEvent(e.n[0], e.shift, e.x, e.y); break;
        case EventKind::KeyDown:
        case EventKind::KeyUp: form.KeyEvent(e.kind == EventKind::KeyDown, e.n[0], e.shift); break;
        case EventKind::KeyPress: form.KeyPressEvent(e.n[0]); break;
        case EventKind::Menu: form.MenuEvent(QString::fromStdString(e.name)); break;
        case EventKind::Close: form.CloseEvent(); break;
        // What the window system does at a played line's bidding is no event
        // of the window's: the session tells it.
        case EventKind::Resize:
            // The listeners hear the resize before the window changes size.
            Heard(e);
            form.SetClientSize(e.n[0], e.n[1]);
            break;
        case EventKind::Window:
            // While recovering, only the tablet's origin is set: nothing is heard and the window
            // is not moved.
            if (recovering_) {
                form.SetTabletOrigin(QPoint(e.n[0], e.n[1]));
                break;
            }
            Heard(e);
            // On a compositor that places windows, any window line fails with exit code 2, since
            // placement could neither be done nor checked.
            if (CompositorPlacesWindows()) {
                *problem = QString("cannot put the canvas at (%1, %2): on Wayland the compositor places windows, and "
                                   "a program can neither place them nor learn where they are")
                               .arg(e.n[0]).arg(e.n[1]);
                return 2;
            }
            if (!form.MoveClientTo(e.n[0], e.n[1])) {
                // The message reports where the client origin actually ended up, read back from
                // the window.
                const QPoint at = form.ClientToScreen(QPoint(0, 0));
                *problem = QString("the window system put the client origin at (%1, %2), not at (%3, %4)")
                               .arg(at.x()).arg(at.y()).arg(e.n[0]).arg(e.n[1]);
                return 2;
            }
            break;
        // The name was found by CheckSet when the script was read, so the lookup finds the slider.
        case EventKind::Set: tools_->SliderEvent(tools_->Slider(QString::fromStdString(e.name)), e.value); break;
        case EventKind::Press: tools_->PressEvent(tools_->Button(QString::fromStdString(e.name))); break;
        case EventKind::Click: tools_->ClickEvent(tools_->Button(QString::fromStdString(e.name))); break;
        // FindModeEntry is dereferenced without a test because CheckMode refused unknown entries.
        case EventKind::Mode: tools_->MenusForm().ModeEvent(*FindModeEntry(e.name)); break;
        case EventKind::Handle:
            tools_->HandleEvent(tools_->Button(QString::fromStdString(e.name)), e.phase, e.buttons, e.shift, e.x, e.y);
            break;
        case EventKind::Hue: tools_->HueEvent(e.buttons, e.shift, e.x, e.y); break;
        case EventKind::Triangle: tools_->TriangleEvent(e.buttons, e.shift, e.x, e.y); break;
        case EventKind::TabletPacket:
        case EventKind::TabletProximity:
            // A tablet line fails with exit code 2 if the canvas has no tablet open.
            if (!form.Tablet()) {
                *problem = "the simulated tablet did not open";
                return 2;
            }
            if (e.kind == EventKind::TabletPacket)
                form.Tablet()->DeliverPacket(e.n[0], e.n[1], e.n[2], e.n[3]);
            else
                form.Tablet()->DeliverProximity(int16_t(e.n[0]));
            break;
        case EventKind::Answer: HearAnswer(e); break;
        case EventKind::HostFail:
            Heard(e);
            // The line is heard even when the host is not a ScriptedHost and nothing changes.
            if (ScriptedHost* h = host()) h->SetFailing(e.n[0] != 0);
            break;
        case EventKind::HostImage:
        case EventKind::HostPaper:
            Heard(e);
            if (ScriptedHost* h = host()) {
                try {
                    if (e.kind == EventKind::HostImage) h->LoadImage(e.name);
                    else h->LoadPaper(e.name);
                } catch (const HostError& error) {
                    *problem = QString::fromStdString(error.what());
                    // A host that cannot load the file gives exit code 1, the file-problem code,
                    // with the host's own message.
                    return 1;
                }
            }
            break;
    }
    return 0;
}

}  // namespace quillon
