// Reading the host's theme file: the input is tarnwick.ini, read and applied
// to a window with one control of each kind the theme colours.
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QWidget>

#include "fuzz_support.h"
#include "ui/controls/button.h"
#include "ui/controls/slider.h"
#include "ui/theme/theme.h"

using namespace quillon;
using namespace quillon::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Qt keeps a settings file it has read and rereads it only when its time
    // or size changed: each input gets a time of its own.
    static qint64 count = 0;
    static const bool folder = QDir().mkpath(Sandbox() + "/config");
    const QString file = WriteSandboxFile("config/tarnwick.ini", data, size);
    QFile stamp(file);
    if (!folder || !stamp.open(QIODevice::ReadWrite) ||
        !stamp.setFileTime(QDateTime::fromSecsSinceEpoch(1000000000 + ++count), QFileDevice::FileModificationTime))
        Finding("cannot set the theme file's time", file);
    stamp.close();
    if (ThemeSettingsFile() != file) Finding("the theme is read from elsewhere", ThemeSettingsFile());

    static QWidget* window = [] {
        auto* w = new QWidget;
        for (const char* tag : {"Tool", "Setting", "Action", "Color", "", "other"}) (new kv_button(w))->setTag(tag);
        new HProp(w);
        new QCheckBox(w);
        new QComboBox(w);
        new QLabel(w);
        new QLineEdit(w);
        new QListView(w);
        return w;
    }();
    PrefsCallback(window);
    return 0;
}
