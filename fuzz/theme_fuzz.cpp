// Reading the host's theme file: the input is tarnwick.ini, read and applied
// to a window with one control of each kind the theme colours.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QWidget>

#include "fuzz_support.h"
#include "tools/hprop.h"
#include "tools/kv_button.h"
#include "tools/theme.h"

using namespace quillon;
using namespace quillon::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Qt keeps a settings file it has read and only rereads it when its time
    // or size changed: a new folder per input makes every read a first one.
    static int count = 0;
    const QString folder = QString("config%1").arg(++count);
    QDir(Sandbox()).mkpath(folder);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(Sandbox() + "/" + folder));
    const QString file = WriteSandboxFile(folder + "/tarnwick.ini", data, size);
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

    QDir(Sandbox() + "/" + folder).removeRecursively();
    return 0;
}
