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

#include "app/recorder.h"
#include "app/state_dump.h"
#include "app/timings.h"
#include "ui/message_box.h"
#include "io/picture_io.h"
#include "engine/core/cpu.h"
#include "engine/core/numeric.h"
#include "engine/startup.h"
#include "host/tarn_link.h"
#include "engine/brush/tables.h"
#include "ui/tools/tool_window.h"
#include "ui/controls/slider.h"
#include "ui/tools/menus.h"
#include "ui/controls/picture_box.h"
#include "ui/tools/tool_names.h"
#include "ui/canvas/canvas_window.h"

namespace quillon {

namespace {

// Script outputs are written in the format their suffix names, else as PNG.
bool SaveImage(const QImage& img, const QString& file, QString* error) {
    QByteArray format = FormatOfSuffix(file);
    if (format.isEmpty()) format = "png";
    return SavePicture(img, file, format, error);
}

}  // namespace

bool SavePlanes(const Plane& r, const Plane& g, const Plane& b, const QString& file, QString* error) {
    if (r.empty()) {
        *error = QString("cannot write %1: there is no image").arg(file);
        return false;
    }
    QImage img(r.width(), r.height(), QImage::Format_RGB32);
    for (int y = 0; y < img.height(); ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x) row[x] = qRgb(r(x, y), g(x, y), b(x, y));
    }
    return SaveImage(img, file, error);
}

namespace {

// The processor level this run's loops take: the detected one, or a lower
// one asked for through QUILLON_CPU_LEVEL (to compare levels on one machine).
CpuLevel ProgramCpuLevel() {
    std::string problem;
    const CpuLevel level = RequestedCpuLevel(DetectCpuLevel(), std::getenv("QUILLON_CPU_LEVEL"), &problem);
    if (!problem.empty()) std::fprintf(stderr, "quillon: %s\n", problem.c_str());
    return level;
}

}  // namespace

Session::Session() : st_(ProgramCpuLevel()) {}
Session::~Session() = default;

ScriptedHost* Session::host() const { return dynamic_cast<ScriptedHost*>(host_.get()); }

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
        if (st_.BufferWidth <= 0 || st_.BufferHeight <= 0)
            throw HostError("the host's image is empty");
        Plane r = link.Tarn_GetRBuffer();
        Plane g = link.Tarn_GetGBuffer();
        Plane b = link.Tarn_GetBBuffer();
        for (const Plane* p : {&r, &g, &b})
            if (p->width() < st_.BufferWidth || p->height() < st_.BufferHeight)
                throw HostError("the host's image planes are smaller than its image");
        TakeStartupImage(st_, std::move(r), std::move(g), std::move(b));

        canvas_ = std::make_unique<Form1>(st_, win_, host_.get());
        canvas_->CreateDisplayDib();
        win_.AppTitle = kAppTitle;

        // The tool window, owned by the canvas window, which shows it while
        // it loads and closes it (after the menu form) when it closes.
        tools_ = new Form2(st_, win_, host_.get(), *canvas_);
        canvas_->ShowToolWindow = [this] { tools_->ShowOwned(); };
        canvas_->FrameChanged = [this] { tools_->OwnerMoved(); };
        canvas_->ReadBrushSliders = [this] {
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
    } catch (const HostError& e) {
        *error = QString::fromStdString(e.what());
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

bool Session::CanvasOpen() const { return canvas_ && canvas_->IsOpen(); }

void Session::CloseCanvas() {
    if (CanvasOpen()) canvas_->CloseEvent();
    QCoreApplication::processEvents();
}

QString Session::DumpJson() const {
    DumpSources src;
    src.canvas = canvas_.get();
    src.host = host();
    if (tools_) src.toolsJson = ToolsJson(*tools_);
    return StateJson(st_, win_, src);
}

bool Session::WriteDump(const QString& file, QString* error) const {
    return SaveBytes(DumpJson().toUtf8(), file, error);
}

int Session::Play(const std::vector<ScriptLine>& lines, QString* error, LineTimings* timings) {
    SetScriptedMessageBoxes(true);
    if (canvas_) canvas_->EndFirstPlacement();  // the script acts as the user from here
    for (const ScriptLine& line : lines) {
        QString problem;
        QElapsedTimer clock;
        clock.start();
        const int64_t cpu = timings ? ThreadCpuNs() : 0;
        const int code = PlayLine(line, &problem);
        QCoreApplication::processEvents();
        if (timings) timings->Add(line.number, line.fields[0], clock.nsecsElapsed(), ThreadCpuNs() - cpu);
        if (code != 0) {
            *error = QString("script:%1: %2").arg(line.number).arg(problem);
            return code;
        }
        if (!CanvasOpen()) break;  // closed: playing stops here
    }
    return 0;
}

int Session::PlayLine(const ScriptLine& line, QString* problem) {
    const QStringList& f = line.fields;
    const QString& verb = f[0];
    auto num = [&](int i) { return f[i].toFloat(); };
    auto integer = [&](int i) { return f[i].toInt(); };
    Form1& form = *canvas_;
    if (line.pointer) {
        form.PointerEvent(verb[0].toLatin1() == 'd' ? 'd' : verb[0].toLatin1() == 'm' ? 'm' : 'u', line.button,
                          line.shift, line.x, line.y);
    } else if (verb == "wheel") {
        form.WheelEvent(integer(1), int16_t(integer(2)), num(3), num(4));
    } else if (verb == "keydown" || verb == "keyup") {
        form.KeyEvent(verb == "keydown", integer(1), integer(2));
    } else if (verb == "keypress") {
        form.KeyPressEvent(integer(1));
    } else if (verb == "resize") {
        RecordLine(line.fields.join(' '));
        form.SetClientSize(integer(1), integer(2));
    } else if (verb == "window") {
        RecordLine(line.fields.join(' '));
        if (!form.MoveClientTo(integer(1), integer(2))) {
            const QPoint at = form.ClientToScreen(QPoint(0, 0));
            *problem = QString("the window system put the client origin at (%1, %2), not at (%3, %4)")
                           .arg(at.x()).arg(at.y()).arg(f[1], f[2]);
            return 2;
        }
    } else if (verb == "menu") {
        form.MenuEvent(f[1]);
    } else if (verb == "answer") {
        RecordLine(line.fields.join(' '));
        QueueAnswer(f[1] == "yes" ? Answer::Yes : Answer::No);
    } else if (verb == "close") {
        form.CloseEvent();
    } else if (verb == "host-fail") {
        RecordLine(line.fields.join(' '));
        if (ScriptedHost* h = host()) h->SetFailing(f[1] == "on");
    } else if (verb == "host-image" || verb == "host-paper") {
        RecordLine(QString("%1 \"%2\"").arg(verb, f[1]));
        ScriptedHost* h = host();
        try {
            if (h && verb == "host-image") h->LoadImage(f[1].toStdString());
            if (h && verb == "host-paper") h->LoadPaper(f[1].toStdString());
        } catch (const HostError& e) {
            *problem = QString::fromStdString(e.what());
            return 1;
        }
    } else if (verb == "tablet-packet" || verb == "tablet-proximity") {
        if (!form.Tablet()) {
            *problem = "the simulated tablet did not open";
            return 2;
        }
        if (verb == "tablet-packet")
            form.Tablet()->DeliverPacket(integer(1), integer(2), integer(3), integer(4));
        else
            form.Tablet()->DeliverProximity(int16_t(integer(1)));
    } else if (verb == "save") {
        if (!SavePlanes(st_.ImageR, st_.ImageG, st_.ImageB, f[1], problem)) return 1;
    } else if (verb == "save-preview") {
        if (!SavePlanes(st_.PreviewR, st_.PreviewG, st_.PreviewB, f[1], problem)) return 1;
    } else if (verb == "save-surface") {
        if (!form.Surface().DibBitmap) {
            *problem = QString("cannot write %1: there is no display surface").arg(f[1]);
            return 1;
        }
        const DibSection& s = *form.Surface().DibBitmap;
        QImage img(s.bytes.data(), s.rowLength, s.rows, s.rowLength * 4, QImage::Format_RGB32);
        if (!SaveImage(img.copy(), f[1], problem)) return 1;
    } else if (verb == "grab") {
        QWidget* window = f[1] == "tools" ? static_cast<QWidget*>(tools_) : &form;
        if (!SaveImage(window->grab().toImage(), f[2], problem)) return 1;
    } else if (verb == "set") {
        tools_->SliderEvent(tools_->Slider(f[1]), f[2].toDouble());
    } else if (verb == "press") {
        tools_->PressEvent(tools_->Button(f[1]));
    } else if (verb == "click") {
        tools_->ClickEvent(tools_->Button(f[1]));
    } else if (verb == "mode") {
        tools_->MenusForm().ModeEvent(*FindModeEntry(f[1].toStdString()));
    } else if (verb == "handle") {
        const char kind = f[2] == "down" ? 'd' : f[2] == "move" ? 'm' : 'u';
        tools_->HandleEvent(tools_->Button(f[1]), kind, int16_t(integer(3)), int16_t(integer(4)), num(5), num(6));
    } else if (verb == "hue") {
        tools_->HueEvent(int16_t(integer(1)), int16_t(integer(2)), num(3), num(4));
    } else if (verb == "triangle") {
        tools_->TriangleEvent(int16_t(integer(1)), int16_t(integer(2)), num(3), num(4));
    } else if (verb == "dump") {
        if (!WriteDump(f[1], problem)) return 1;
    } else {
        *problem = "unknown event '" + verb + "'";
        return 2;
    }
    return 0;
}

}  // namespace quillon
