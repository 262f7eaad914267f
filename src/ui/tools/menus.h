// The hidden form that holds the blend-mode popup menu. It is never shown.
#pragma once

#include <QWidget>

#include <vector>

#include "engine/brush/presets.h"
#include "engine/core/state.h"
#include "ui/events.h"

class QAction;
class QMenu;

namespace quillon {

class Menus : public QWidget {
    Q_OBJECT
public:
    // A choice is told to `events` (may be null).
    Menus(BrushSettings& st, EventListener* events);
    ~Menus() override;

    QMenu* ModeMenu() const { return modeMenu_; }
    // The entry's action, named as the entry (ModeAdd, MenuGreater, ...).
    QAction* Entry(const ModeEntry& entry) const;

    // Tells the choice and runs its handler.
    void ModeEvent(const ModeEntry& entry);
    // A menu entry's Click: the blend mode and nothing else.
    void Mode_Click(const ModeEntry& entry);
    // Checks the entry of the current blend mode (a preset may have set it).
    void MarkCurrentMode();

private:
    BrushSettings& st_;
    EventListener* events_;
    QMenu* modeMenu_;
    std::vector<QAction*> entries_;
};

}  // namespace quillon
