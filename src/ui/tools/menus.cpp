/*
 * Builds the blend-mode popup with one checkable, mutually exclusive action per kModeEntries
 * entry, and keeps the check on the entry matching the settings' current blend mode. A triggered
 * action reports a Mode event, hides the menu, then sets the blend mode; the check is refreshed
 * again whenever the menu is about to show.
 */
#include "ui/tools/menus.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>


namespace quillon {

Menus::Menus(BrushSettings& st, EventListener* events) : QWidget(nullptr), st_(st), events_(events) {
    setWindowTitle("Form3");
    setObjectName("Menus");
    modeMenu_ = new QMenu("Mode", this);
    modeMenu_->setObjectName("ModeMenu");
    auto* group = new QActionGroup(this);
    group->setExclusive(true);
    for (const ModeEntry& e : kModeEntries) {
        QAction* a = modeMenu_->addAction(e.caption);
        a->setObjectName(e.name);
        a->setCheckable(true);
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, &e] { ModeEvent(e); });
        entries_.push_back(a);
    }
    connect(modeMenu_, &QMenu::aboutToShow, this, &Menus::MarkCurrentMode);
    MarkCurrentMode();
}

void Menus::MarkCurrentMode() {
    // entries_ was filled in kModeEntries order, so index i names the same entry in both.
    for (size_t i = 0; i < entries_.size(); ++i) entries_[i]->setChecked(kModeEntries[i].blendMode == st_.BlendMode);
}

Menus::~Menus() = default;

QAction* Menus::Entry(const ModeEntry& entry) const {
    // The entry must be an element of kModeEntries; its offset in that array is its action's
    // index.
    return entries_[size_t(&entry - kModeEntries)];
}

void Menus::ModeEvent(const ModeEntry& entry) {
    SessionEvent e{EventKind::Mode};
    e.name = entry.name;
    Tell(events_, e);
    modeMenu_->hide();  // a choice closes the menu, whoever made it
    Mode_Click(entry);
}

void Menus::Mode_Click(const ModeEntry& entry) {
    st_.BlendMode = entry.blendMode;
    MarkCurrentMode();
}

}  // namespace quillon
