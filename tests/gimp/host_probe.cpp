// quillon-gimp-probe: a test plug-in that drives the GIMP host directly, so
// that GIMP can edit the layer between Quillon's take and send. A session
// holds the layer for one plug-in call, during which a batch script can do
// nothing else; this plug-in does the GIMP edit itself, through the
// procedure database, as another plug-in or the user's brush would.
//
// plug-in-quillon-probe RUN-MODE IMAGE DRAWABLE CASE returns the number of
// pixels the host asked about:
//   edit-keep, edit-overwrite: take, GIMP fills kGimpFill, paint
//     kQuillonPaint, send, answering no / yes;
//   two-sessions: two hosts take, the first paints kQuillonPaint and sends,
//     the second sends unpainted;
//   names: Quillon's windows (offscreen) on the layer, which GIMP then
//     makes smaller: Get image and closing say why they can't; prints the
//     image buttons' tooltips and every message ("PROBE-SAID: ..."), and
//     returns how many messages there were.
#include <libgimp/gimp.h>

#include <QApplication>

#include <cstring>
#include <memory>
#include <string>

#include "app/session.h"
#include "host/gimp/gimp_host.h"
#include "probe_geometry.h"
#include "ui/controls/button.h"
#include "ui/tools/tool_window.h"

using namespace quillon;

namespace {

void Query() {
    static const GimpParamDef args[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("run-mode"), const_cast<gchar*>("RUN-NONINTERACTIVE")},
        {GIMP_PDB_IMAGE, const_cast<gchar*>("image"), const_cast<gchar*>("Input image")},
        {GIMP_PDB_DRAWABLE, const_cast<gchar*>("drawable"), const_cast<gchar*>("The layer")},
        {GIMP_PDB_STRING, const_cast<gchar*>("case"), const_cast<gchar*>("edit-keep, edit-overwrite, two-sessions, names")},
    };
    static const GimpParamDef results[] = {
        {GIMP_PDB_INT32, const_cast<gchar*>("asked"), const_cast<gchar*>("Pixels the host asked about")},
    };
    gimp_install_procedure("plug-in-quillon-probe", "Quillon's GIMP host under test", "Quillon's GIMP host under test",
                           "Quillon developers", "Quillon developers", "2026", nullptr, "RGB*, GRAY*", GIMP_PLUGIN,
                           G_N_ELEMENTS(args), G_N_ELEMENTS(results), args, results);
}

void Paint(RgbPlanes& p) {
    const probe::Box& b = probe::kQuillonPaint;
    for (int y = b.y; y < b.y + b.height; ++y)
        for (int x = b.x; x < b.x + b.width; ++x) {
            p.r(x, y) = probe::kQuillonColour[0];
            p.g(x, y) = probe::kQuillonColour[1];
            p.b(x, y) = probe::kQuillonColour[2];
        }
}

// GIMP's own edit: the rectangle filled with the foreground colour.
void GimpFill(int32_t image, int32_t drawable) {
    const probe::Box& b = probe::kGimpFill;
    GimpRGB colour;
    gimp_rgba_set_uchar(&colour, probe::kGimpColour[0], probe::kGimpColour[1], probe::kGimpColour[2], 255);
    gimp_context_set_foreground(&colour);
    gimp_image_select_rectangle(image, GIMP_CHANNEL_OP_REPLACE, b.x, b.y, b.width, b.height);
    gimp_drawable_edit_fill(drawable, GIMP_FILL_FOREGROUND);
    gimp_selection_none(image);
}

int64_t Names(int32_t drawable) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char program[] = "quillon-gimp-probe";
    char* argv[] = {program, nullptr};
    QApplication app(argc, argv);
    Session session;
    session.messages().SetScripted(true);
    QString error;
    if (!session.Main([drawable](CpuLevel) { return std::make_shared<GimpHost>(drawable); }, &error))
        throw HostError(error.toStdString());
    g_message("PROBE-TOOLTIPS: \"%s\" \"%s\"", qPrintable(session.tools()->kv_button3->toolTip()),
              qPrintable(session.tools()->kv_button4->toolTip()));
    // GIMP makes the layer smaller while Quillon holds it.
    gimp_layer_resize(drawable, 100, 80, 0, 0);
    session.tools()->ClickEvent(session.tools()->kv_button3);
    session.messages().QueueAnswer(Answer::No);  // keep the canvas
    session.CloseCanvas();
    session.messages().QueueAnswer(Answer::Yes);  // close without sending
    session.CloseCanvas();
    for (const QString& line : session.messages().Log()) g_message("PROBE-SAID: %s", qPrintable(line));
    return session.messages().Log().size();
}

int64_t Probe(const std::string& name, int32_t image, int32_t drawable) {
    if (name == "names") return Names(drawable);
    int64_t asked = 0;
    auto answer = [&asked](bool yes) {
        return [&asked, yes](int64_t pixels) {
            asked += pixels;
            return yes;
        };
    };
    if (name == "two-sessions") {
        GimpHost first(drawable), second(drawable);
        RgbPlanes a = first.TakeImage();
        RgbPlanes b = second.TakeImage();
        Paint(a);
        first.PutImage(a.r, a.g, a.b, answer(false));
        second.PutImage(b.r, b.g, b.b, answer(false));
        return asked;
    }
    GimpHost host(drawable);
    RgbPlanes p = host.TakeImage();
    GimpFill(image, drawable);
    Paint(p);
    host.PutImage(p.r, p.g, p.b, answer(name == "edit-overwrite"));
    return asked;
}

void Run(const gchar*, gint nparams, const GimpParam* param, gint* nreturn, GimpParam** values) {
    static GimpParam result[2];
    *nreturn = 2;
    *values = result;
    result[0].type = GIMP_PDB_STATUS;
    result[0].data.d_status = GIMP_PDB_SUCCESS;
    result[1].type = GIMP_PDB_INT32;
    result[1].data.d_int32 = -1;
    if (nparams < 4 || !param[3].data.d_string) {
        result[0].data.d_status = GIMP_PDB_CALLING_ERROR;
        return;
    }
    gegl_init(nullptr, nullptr);
    try {
        result[1].data.d_int32 = gint32(Probe(param[3].data.d_string, param[1].data.d_image, param[2].data.d_drawable));
    } catch (const HostError& e) {
        g_message("quillon-gimp-probe: %s", e.what());
        result[0].data.d_status = GIMP_PDB_EXECUTION_ERROR;
    }
}

}  // namespace

const GimpPlugInInfo PLUG_IN_INFO = {nullptr, nullptr, Query, Run};

MAIN()
