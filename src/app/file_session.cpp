#include "app/file_session.h"

#include "host/file/file_host.h"
#include "ui/canvas/canvas_window.h"

namespace quillon {

void OfferSaveElsewhere(Form1& canvas, FileHost& host, bool whenKeptNowhere) {
    canvas.SaveAs = Form1::SaveElsewhere{
        [&host, whenKeptNowhere] { return whenKeptNowhere && host.WritesNowhere(); },
        [&host] { return host.SuggestedSaveName(); },
        [&host](const QString& file) { return host.SetOutput(file); },
    };
}

}  // namespace quillon
