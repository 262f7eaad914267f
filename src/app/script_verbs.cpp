/*
 * Defines every script verb: a checker that turns a line's fields into a SessionEvent, a player
 * that acts on a checked line, and, for event verbs, a writer that prints the event back as a
 * line. Checkers reject a line with a message and set exitCode to 1 only for a file problem. They
 * run when the script is read, so each player may rely on its fields. FindVerb looks verbs up by
 * name, and ScriptLineOf and PointerLineOf go back from an event to its text, using the same table
 * so that the text reads back as the same event.
 */
#include "app/script_verbs.h"

#include <QImage>
#include <QImageReader>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

#include "app/number_text.h"
#include "app/session.h"
#include "engine/brush/presets.h"
#include "io/picture_io.h"
#include "ui/canvas/canvas_window.h"
#include "ui/message_box.h"
#include "ui/tools/menus.h"
#include "ui/tools/tool_names.h"
#include "ui/tools/tool_window.h"

namespace quillon {
namespace {

// ---- checking fields --------------------------------------------------------

// Positions and values are played as 32-bit floats: a number beyond their
// range would turn into an infinity that no dump or recording can carry.
// The float is the nearest to the number; the largest float's shortest text
// (3.4028235e+38, as a recording writes it) is a little above it and still
// reads back as that float.
bool IsNumber(const QString& s, float* value = nullptr) {
    // Only the parsed value is checked, so "1e3" counts as a number, while NaN, the infinities and
    // any text Qt cannot read are refused.
    bool ok = false;
    const double v = s.toDouble(&ok);
    constexpr double kLargest = double(std::numeric_limits<float>::max());
    // Halfway to the next power of two: beyond it a float rounds to infinity.
    static const double kRoundsToLargest = std::ldexp(2.0 - std::ldexp(1.0, -24), 127);
    // The bound is the halfway point above the largest float, not the largest float itself, so
    // "3.4028235e+38" passes even though it parses as a double a little above FLT_MAX.
    if (!(ok && std::isfinite(v) && std::fabs(v) < kRoundsToLargest)) return false;
    if (value) {
        // The clamp brings 3.4028235e+38 down to FLT_MAX before narrowing. A nonzero double too
        // small for a float, such as -1e-50, is stored as +0.0f, so the sign is dropped.
        const double clamped = std::clamp(v, -kLargest, kLargest);
        *value = clamped != 0 && float(clamped) == 0 ? 0.0f : float(clamped);
    }
    return true;
}

// The bounds are inclusive, and toLongLong refuses "1.5", "0x3" or an empty field. The value is
// written only on success.
bool IsInteger(const QString& s, long long lo, long long hi, long long* value = nullptr) {
    bool ok = false;
    const long long v = s.toLongLong(&ok);
    if (!(ok && v >= lo && v <= hi)) return false;
    if (value) *value = v;
    return true;
}

QString Count(const QStringList& f, int n, const char* form) {
    // The fields start with the verb, so n arguments means n + 1 fields. For example, "resize 10"
    // has 2 fields against the 3 it needs and gives "'resize' takes WIDTH HEIGHT". An empty result
    // means the count is right.
    return int(f.size()) - 1 == n ? QString() : QString("'%1' takes %2").arg(f[0], form);
}

// The four pointer fields from f[first]: a button mask, a shift mask, X and Y,
// read into the event when they are good.
QString PointerFields(const QStringList& f, int first, const char* maskName, SessionEvent& e) {
    // The checks run in field order, and the first bad field decides the message. X is written
    // into the event before Y is checked, so a line that fails on Y may leave X filled in.
    long long button = 0, shift = 0;
    if (!IsInteger(f[first], 0, 7, &button))
        return QString("%1 must be a mask from 0 to 7, not '%2'").arg(maskName, f[first]);
    if (!IsInteger(f[first + 1], 0, 7, &shift)) return "SHIFT must be a mask from 0 to 7, not '" + f[first + 1] + "'";
    if (!IsNumber(f[first + 2], &e.x) || !IsNumber(f[first + 3], &e.y)) return "X and Y must be numbers within +-3.4e38";
    // Both masks were checked to lie within 0..7, so narrowing to int16_t keeps them.
    e.buttons = int16_t(button);
    e.shift = int16_t(shift);
    return {};
}

// A whole number field into the event's n[i].
bool IntoEvent(const QString& s, long long lo, long long hi, SessionEvent& e, int i) {
    long long v = 0;
    if (!IsInteger(s, lo, hi, &v)) return false;
    // Every caller's bounds lie within the int32_t range, so the narrowing keeps the value,
    // including the full range that tablet packets allow.
    e.n[i] = int32_t(v);
    return true;
}

// A file's name as a script line writes it: always quoted.
QString QuotedAlways(const std::string& name) { return "\"" + QString::fromStdString(name) + "\""; }
// A control's name: quoted when it has a space.
QString Quoted(const std::string& name) {
    const QString n = QString::fromStdString(name);
    // A name without a space is written bare, so "Size" stays Size, while "Water brush" is written
    // with quotes so the line reads back as one field.
    return n.contains(' ') ? "\"" + n + "\"" : n;
}
QString PointerText(const SessionEvent& e) {
    // Shared by the handle, hue and triangle writers. The masks are printed as integers and X and
    // Y go through FloatText.
    return QString("%1 %2 %3 %4").arg(e.buttons).arg(e.shift).arg(FloatText(e.x), FloatText(e.y));
}

// ---- the canvas --------------------------------------------------------------

QString CheckPointer(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    // Shared by down, move and up, whose kind comes from the table entry, not from the line.
    if (QString e = Count(f, 4, "BUTTON SHIFT X Y"); !e.isEmpty()) return e;
    return PointerFields(f, 1, "BUTTON", line.event);
}

QString CheckWheel(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 4, "DELTA SHIFT X Y"); !e.isEmpty()) return e;
    // The delta goes into n[0], which WriteWheel and Session::Play read back.
    if (!IntoEvent(f[1], -1000000, 1000000, line.event, 0))
        return "DELTA must be a whole number of eighths of a degree, not '" + f[1] + "'";
    long long shift = 0;
    // Unlike a pointer line, a wheel line has no button mask, only SHIFT, so PointerFields cannot
    // be used here.
    if (!IsInteger(f[2], 0, 7, &shift)) return "SHIFT must be a mask from 0 to 7, not '" + f[2] + "'";
    line.event.shift = int16_t(shift);
    if (!IsNumber(f[3], &line.event.x) || !IsNumber(f[4], &line.event.y)) return "X and Y must be numbers";
    return {};
}

QString CheckKey(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 2, "KEYCODE SHIFT"); !e.isEmpty()) return e;
    // One checker serves keydown and keyup, and the key code goes into n[0].
    if (!IntoEvent(f[1], 0, 255, line.event, 0)) return "KEYCODE must be a key code from 0 to 255, not '" + f[1] + "'";
    long long shift = 0;
    if (!IsInteger(f[2], 0, 7, &shift)) return "SHIFT must be a mask from 0 to 7, not '" + f[2] + "'";
    line.event.shift = int16_t(shift);
    return {};
}

QString CheckKeyPress(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 1, "CHARCODE"); !e.isEmpty()) return e;
    // The character code goes into n[0], limited to 0..65535.
    if (!IntoEvent(f[1], 0, 65535, line.event, 0)) return "CHARCODE must be a character code, not '" + f[1] + "'";
    return {};
}

QString CheckResize(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 2, "WIDTH HEIGHT"); !e.isEmpty()) return e;
    // WIDTH goes to n[0] and HEIGHT to n[1], and checking stops at the first one out of range.
    if (!IntoEvent(f[1], 1, 16384, line.event, 0) || !IntoEvent(f[2], 1, 16384, line.event, 1))
        return "WIDTH and HEIGHT must be whole numbers from 1 to 16384";
    return {};
}

QString CheckWindow(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 2, "X Y"); !e.isEmpty()) return e;
    // The client origin in whole numbers, X into n[0] and Y into n[1], each within ±100000.
    if (!IntoEvent(f[1], -100000, 100000, line.event, 0) || !IntoEvent(f[2], -100000, 100000, line.event, 1))
        return "X and Y must be whole numbers";
    return {};
}

QString CheckMenu(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 1, "a menu item"); !e.isEmpty()) return e;
    // Only one menu item is accepted, matched exactly, and it is kept by name for MenuEvent.
    if (f[1] != "Get paper") return "there is no menu item \"" + f[1] + "\" (the menu has \"Get paper\")";
    line.event.name = f[1].toStdString();
    return {};
}

// Also the checker for sync, which takes no arguments either.
QString CheckClose(const QStringList& f, const ScriptContext&, int&, ScriptLine&) { return Count(f, 0, "nothing"); }

// ---- the tool window ---------------------------------------------------------

QString CheckSet(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 2, "SLIDER VALUE"); !e.isEmpty()) return e;
    // The slider must exist when the script is read, so Session::Play can pass the result of
    // Slider() on without checking it.
    if (!FindSlider(f[1].toStdString()))
        return "there is no slider '" + f[1] + "' (Size, Press, Opacity, Step, Paper, Red, Green, Blue)";
    if (!IsNumber(f[2])) return "VALUE must be a number within +-3.4e38, not '" + f[2] + "'";
    line.event.name = f[1].toStdString();
    line.event.value = f[2].toDouble();
    return {};
}

QString CheckPress(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 1, "BUTTON"); !e.isEmpty()) return e;
    const ButtonName* b = FindButton(f[1].toStdString());
    if (!b) return "there is no button '" + f[1] + "'";
    // Only preset buttons may be pressed. Clicking them is refused in CheckClick.
    if (b->role != ButtonRole::Preset)
        return "'press' is for the preset buttons (Pen, \"Water brush\", Ink, \"Gel brush\"), not '" + f[1] + "'";
    line.event.name = f[1].toStdString();
    return {};
}

QString CheckClick(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 1, "BUTTON"); !e.isEmpty()) return e;
    const ButtonName* b = FindButton(f[1].toStdString());
    if (!b) return "there is no button '" + f[1] + "'";
    // The roles are tested in turn so each misuse gets its own hint: preset, then handle, then
    // anything that is not a command.
    if (b->role == ButtonRole::Preset) return "'" + f[1] + "' acts when pressed: use 'press'";
    if (b->role == ButtonRole::Handle) return "'" + f[1] + "' is a drag handle: use 'handle'";
    if (b->role != ButtonRole::Command) return "'" + f[1] + "' does nothing when clicked";
    line.event.name = f[1].toStdString();
    return {};
}

QString CheckMode(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 1, "ENTRY"); !e.isEmpty()) return e;
    if (!FindModeEntry(f[1].toStdString())) return "there is no Mode menu entry '" + f[1] + "'";
    line.event.name = f[1].toStdString();
    return {};
}

QString CheckHandle(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    // Six fields: the handle, the phase, then the four pointer fields that PointerFields reads
    // from f[3].
    if (QString e = Count(f, 6, "BUTTON down|move|up BUTTON_MASK SHIFT X Y"); !e.isEmpty()) return e;
    const ButtonName* b = FindButton(f[1].toStdString());
    if (!b || b->role != ButtonRole::Handle)
        return "there is no drag handle '" + f[1] + "' (Pan or Zoom, kv_button13 or kv_button14)";
    if (f[2] != "down" && f[2] != "move" && f[2] != "up") return "the handle event must be down, move or up";
    line.event.name = f[1].toStdString();
    // The phase is stored as one character, 'd', 'm' or 'u', which WriteHandle maps back to its
    // word.
    line.event.phase = f[2] == "down" ? 'd' : f[2] == "move" ? 'm' : 'u';
    return PointerFields(f, 3, "BUTTON_MASK", line.event);
}

QString CheckPicker(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (QString e = Count(f, 4, "BUTTONS SHIFT X Y"); !e.isEmpty()) return e;
    // Shared by hue and triangle, which differ only in the kind their table entry gives.
    return PointerFields(f, 1, "BUTTONS", line.event);
}

// ---- the tablet ------------------------------------------------------------------

QString NeedsTablet(const QStringList& f, const ScriptContext& context) {
    // The message names the verb from f[0], so it fits both tablet verbs.
    if (context.tablet) return {};
    return "'" + f[0] + "' needs a simulated tablet: start quillon with --tablet EXTX,EXTY,MAXPRESSURE";
}

QString CheckPacket(const QStringList& f, const ScriptContext& context, int&, ScriptLine& line) {
    // The tablet is checked before the field count, so a script run without a tablet gets that
    // reason first.
    if (QString e = NeedsTablet(f, context); !e.isEmpty()) return e;
    if (QString e = Count(f, 4, "X Y PRESSURE ALTITUDE"); !e.isEmpty()) return e;
    // X, Y, PRESSURE and ALTITUDE go into n[0] to n[3] in that order, each over the whole int32_t
    // range.
    for (int i = 1; i <= 4; ++i)
        if (!IntoEvent(f[i], -2147483647LL - 1, 2147483647LL, line.event, i - 1))
            return "X, Y, PRESSURE and ALTITUDE must be whole numbers, not '" + f[i] + "'";
    return {};
}

QString CheckProximity(const QStringList& f, const ScriptContext& context, int&, ScriptLine& line) {
    if (QString e = NeedsTablet(f, context); !e.isEmpty()) return e;
    if (QString e = Count(f, 1, "VALUE"); !e.isEmpty()) return e;
    // The range is that of a 16-bit signed value, which Session::Play narrows to int16_t when it
    // delivers proximity.
    if (!IntoEvent(f[1], -32768, 32767, line.event, 0)) return "VALUE must be a 16-bit whole number, not '" + f[1] + "'";
    return {};
}

// An output that could never be written (a folder, a FIFO, a missing
// folder) is refused before anything plays.
QString CheckOutput(const QString& file, int& exitCode) {
    // The exit code is set only on a problem and is left untouched otherwise.
    QString problem = CheckOutputFile(file);
    if (!problem.isEmpty()) exitCode = 1;
    return problem;
}

// ---- the session and the host --------------------------------------------------

QString CheckAnswer(const QStringList& f, const ScriptContext&, int& exitCode, ScriptLine& line) {
    // The three-field save-as form is tried first. n[0] = 2 marks it, and the file is checked as
    // an output before anything plays.
    if (f.size() == 3 && f[1] == "save-as") {
        line.event.n[0] = 2;
        line.event.name = f[2].toStdString();
        return CheckOutput(f[2], exitCode);
    }
    if (f.size() != 2 || (f[1] != "yes" && f[1] != "no")) return "'answer' takes yes, no or save-as FILE";
    // yes is stored as 1 and no as 0, the same coding as Session's answer handler and WriteAnswer.
    line.event.n[0] = f[1] == "yes";
    return {};
}

QString CheckHostFail(const QStringList& f, const ScriptContext&, int&, ScriptLine& line) {
    if (f.size() != 2 || (f[1] != "on" && f[1] != "off")) return "'host-fail' takes on or off";
    // on is stored as 1 and off as 0 in n[0].
    line.event.n[0] = f[1] == "on";
    return {};
}

QString CheckHostFile(const QStringList& f, const ScriptContext&, int& exitCode, ScriptLine& line) {
    if (QString e = Count(f, 1, "FILE"); !e.isEmpty()) return e;
    // Asked before Qt's reader opens it: a FIFO would block the check.
    if (const QString why = InputFileProblem(f[1]); !why.isEmpty()) {
        exitCode = 1;
        return "cannot read " + f[1] + ": " + why;
    }
    // canRead checks that Qt recognises the image format, so a file that exists but holds no
    // readable picture is refused when the script is read, with exit code 1.
    QImageReader reader(f[1]);
    if (!reader.canRead()) {
        exitCode = 1;
        return "cannot read " + f[1] + ": " + reader.errorString();
    }
    // Shared by host-image and host-paper, which store only the file's name and leave the loading
    // to the host when the line plays.
    line.event.name = f[1].toStdString();
    return {};
}

// ---- outputs ---------------------------------------------------------------------

QString CheckFile(const QStringList& f, const ScriptContext&, int& exitCode, ScriptLine&) {
    // Shared by save, save-preview, save-surface and dump, each taking exactly one output file.
    if (QString e = Count(f, 1, "FILE"); !e.isEmpty()) return e;
    return CheckOutput(f[1], exitCode);
}

QString CheckGrab(const QStringList& f, const ScriptContext&, int& exitCode, ScriptLine&) {
    // The target word goes unchecked past canvas or tools, which PlayGrab depends on.
    if (f.size() != 3 || (f[1] != "canvas" && f[1] != "tools")) return "'grab' takes canvas or tools, then FILE";
    return CheckOutput(f[2], exitCode);
}

// Every event verb plays through Session::Play with the event its checker filled in.
int PlayEvent(Session& session, const ScriptLine& line, QString* problem) { return session.Play(line.event, problem); }

int PlaySave(Session& session, const ScriptLine& line, QString* problem) {
    const PaintState& st = session.state();
    // fields[1] is the file already checked as an output. A missing image or failed write gives
    // exit code 1.
    return SavePlanes(st.ImageR, st.ImageG, st.ImageB, line.fields[1], problem) ? 0 : 1;
}

// Same as PlaySave, but writes the preview planes instead of the image.
int PlaySavePreview(Session& session, const ScriptLine& line, QString* problem) {
    const PaintState& st = session.state();
    return SavePlanes(st.PreviewR, st.PreviewG, st.PreviewB, line.fields[1], problem) ? 0 : 1;
}

int PlaySaveSurface(Session& session, const ScriptLine& line, QString* problem) {
    const DisplaySurface& surface = session.canvas()->Surface();
    // With no display surface there is nothing to copy, and the failure counts as a file problem
    // with exit code 1.
    if (!surface.DibBitmap) {
        *problem = QString("cannot write %1: there is no display surface").arg(line.fields[1]);
        return 1;
    }
    const DibSection& s = *surface.DibBitmap;
    // The QImage wraps the DIB's bytes without copying them: 4 bytes per pixel, with rows
    // rowLength pixels wide and no padding.
    const QImage img(s.bytes.data(), s.rowLength, s.rows, s.rowLength * 4, QImage::Format_RGB32);
    // copy() makes a deep copy, so the saved picture no longer depends on the DIB's buffer.
    return SaveScriptImage(img.copy(), line.fields[1], problem) ? 0 : 1;
}

int PlayGrab(Session& session, const ScriptLine& line, QString* problem) {
    // Any target other than "tools" is the canvas, which CheckGrab ensures is the only other
    // value.
    QWidget* window = line.fields[1] == "tools" ? static_cast<QWidget*>(session.tools()) : session.canvas();
    return SaveScriptImage(window->grab().toImage(), line.fields[2], problem) ? 0 : 1;
}

int PlaySync(Session& session, const ScriptLine&, QString* problem) {
    // With no canvas there is nothing to wait for, and the line succeeds at once. A timeout is a
    // window problem with exit code 2.
    if (session.canvas() && !session.canvas()->WaitForFrame(5000)) {
        *problem = "the window system showed no frame of the canvas within 5 seconds";
        return 2;
    }
    return 0;
}

int PlayDump(Session& session, const ScriptLine& line, QString* problem) {
    // The dump text comes from Session::DumpJson, written as UTF-8.
    return session.WriteDump(line.fields[1], problem) ? 0 : 1;
}

// ---- writing events as lines ------------------------------------------------------

QString WritePointer(const SessionEvent& e) {
    // A stack buffer of kPointerLineRoom bytes, which PointerLineOf fills, turned into a string of
    // exactly the length it returns.
    char line[kPointerLineRoom];
    return QString::fromLatin1(line, qsizetype(PointerLineOf(e, line)));
}
QString WriteWheel(const SessionEvent& e) {
    return QString("wheel %1 %2 %3 %4").arg(e.n[0]).arg(e.shift).arg(FloatText(e.x), FloatText(e.y));
}
QString WriteKey(const SessionEvent& e) {
    // One writer for both key verbs, and the kind picks the word.
    return QString("%1 %2 %3").arg(e.kind == EventKind::KeyDown ? "keydown" : "keyup").arg(e.n[0]).arg(e.shift);
}
QString WriteKeyPress(const SessionEvent& e) { return QString("keypress %1").arg(e.n[0]); }
QString WriteResize(const SessionEvent& e) { return QString("resize %1 %2").arg(e.n[0]).arg(e.n[1]); }
QString WriteWindow(const SessionEvent& e) { return QString("window %1 %2").arg(e.n[0]).arg(e.n[1]); }
QString WriteMenu(const SessionEvent& e) { return "menu " + QuotedAlways(e.name); }
QString WriteClose(const SessionEvent&) { return "close"; }
QString WriteSet(const SessionEvent& e) { return "set " + Quoted(e.name) + " " + DoubleText(e.value); }
QString WritePress(const SessionEvent& e) { return "press " + Quoted(e.name); }
QString WriteClick(const SessionEvent& e) { return "click " + Quoted(e.name); }
QString WriteMode(const SessionEvent& e) { return "mode " + Quoted(e.name); }
QString WriteHandle(const SessionEvent& e) {
    const char* phase = e.phase == 'd' ? "down" : e.phase == 'm' ? "move" : "up";
    return "handle " + Quoted(e.name) + " " + phase + " " + PointerText(e);
}
QString WriteHue(const SessionEvent& e) { return "hue " + PointerText(e); }
QString WriteTriangle(const SessionEvent& e) { return "triangle " + PointerText(e); }
QString WritePacket(const SessionEvent& e) {
    return QString("tablet-packet %1 %2 %3 %4").arg(e.n[0]).arg(e.n[1]).arg(e.n[2]).arg(e.n[3]);
}
QString WriteProximity(const SessionEvent& e) { return QString("tablet-proximity %1").arg(e.n[0]); }
QString WriteAnswer(const SessionEvent& e) {
    // The codes from CheckAnswer are read back: 2 is save-as with the quoted file, another nonzero
    // value is yes, and 0 is no.
    return e.n[0] == 2 ? "answer save-as " + QuotedAlways(e.name) : e.n[0] ? "answer yes" : "answer no";
}
QString WriteHostImage(const SessionEvent& e) { return "host-image " + QuotedAlways(e.name); }
QString WriteHostPaper(const SessionEvent& e) { return "host-paper " + QuotedAlways(e.name); }
QString WriteHostFail(const SessionEvent& e) { return e.n[0] ? "host-fail on" : "host-fail off"; }

using K = EventKind;
// FindVerb looks entries up by name and ScriptLineOf by kind. Among entries with a writer each
// kind appears once, so an event is always written with one verb. The last six entries are not
// events: their K::Close is only a filler, and their null writer keeps ScriptLineOf from choosing
// them over "close".
const Verb kVerbs[] = {
    {"down", CheckPointer, PlayEvent, K::Down, WritePointer},
    {"move", CheckPointer, PlayEvent, K::Move, WritePointer},
    {"up", CheckPointer, PlayEvent, K::Up, WritePointer},
    {"wheel", CheckWheel, PlayEvent, K::Wheel, WriteWheel},
    {"keydown", CheckKey, PlayEvent, K::KeyDown, WriteKey},
    {"keyup", CheckKey, PlayEvent, K::KeyUp, WriteKey},
    {"keypress", CheckKeyPress, PlayEvent, K::KeyPress, WriteKeyPress},
    {"resize", CheckResize, PlayEvent, K::Resize, WriteResize},
    {"window", CheckWindow, PlayEvent, K::Window, WriteWindow},
    {"menu", CheckMenu, PlayEvent, K::Menu, WriteMenu},
    {"answer", CheckAnswer, PlayEvent, K::Answer, WriteAnswer},
    {"close", CheckClose, PlayEvent, K::Close, WriteClose},
    {"set", CheckSet, PlayEvent, K::Set, WriteSet},
    {"press", CheckPress, PlayEvent, K::Press, WritePress},
    {"click", CheckClick, PlayEvent, K::Click, WriteClick},
    {"mode", CheckMode, PlayEvent, K::Mode, WriteMode},
    {"handle", CheckHandle, PlayEvent, K::Handle, WriteHandle},
    {"hue", CheckPicker, PlayEvent, K::Hue, WriteHue},
    {"triangle", CheckPicker, PlayEvent, K::Triangle, WriteTriangle},
    {"tablet-packet", CheckPacket, PlayEvent, K::TabletPacket, WritePacket},
    {"tablet-proximity", CheckProximity, PlayEvent, K::TabletProximity, WriteProximity},
    {"host-image", CheckHostFile, PlayEvent, K::HostImage, WriteHostImage},
    {"host-paper", CheckHostFile, PlayEvent, K::HostPaper, WriteHostPaper},
    {"host-fail", CheckHostFail, PlayEvent, K::HostFail, WriteHostFail},
    {"save", CheckFile, PlaySave, K::Close, nullptr},
    {"save-preview", CheckFile, PlaySavePreview, K::Close, nullptr},
    {"save-surface", CheckFile, PlaySaveSurface, K::Close, nullptr},
    {"grab", CheckGrab, PlayGrab, K::Close, nullptr},
    {"sync", CheckClose, PlaySync, K::Close, nullptr},  // takes nothing, as close does
    {"dump", CheckFile, PlayDump, K::Close, nullptr},
};

}  // namespace

// A linear, exact and case-sensitive match on the verb's name.
const Verb* FindVerb(const QString& name) {
    for (const Verb& v : kVerbs)
        if (name == QLatin1String(v.name)) return &v;
    return nullptr;
}

size_t PointerLineOf(const SessionEvent& e, char* out) {
    // Any kind other than Down or Move is written as "up", so the caller must pass only pointer
    // events.
    const char* verb = e.kind == EventKind::Down ? "down " : e.kind == EventKind::Move ? "move " : "up ";
    char* p = out;
    char* const end = out + kPointerLineRoom;
    // Copies the verb with its trailing space. The integers and floats follow, separated by single
    // spaces, in the same order that PointerFields reads them.
    for (const char* v = verb; *v; ++v) *p++ = *v;
    p = std::to_chars(p, end, e.buttons).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, e.shift).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, e.x).ptr;  // the shortest text that reads back as the same float
    *p++ = ' ';
    p = std::to_chars(p, end, e.y).ptr;
    // The length excludes any terminator, since none is written.
    return size_t(p - out);
}

// The first entry with a writer whose kind matches. Kinds with no writer give an empty string.
QString ScriptLineOf(const SessionEvent& event) {
    for (const Verb& v : kVerbs)
        if (v.write && v.kind == event.kind) return v.write(event);
    return {};
}

}  // namespace quillon
