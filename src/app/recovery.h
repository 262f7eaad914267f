// Recovering a window session from its journal: what is asked when a
// picture opens with a journal left for it, what the journal's header keeps
// of the session's windows and pen tablet, and the replay itself.
#pragma once

#include <QJsonObject>
#include <QString>

#include <functional>
#include <optional>

#include "app/journal.h"
#include "ui/tablet/tablet.h"

namespace quillon {

class MessageBoxes;
class Session;

// What the journal folder holds for a picture about to open, asked of the
// user: a session on it still running elsewhere (open it here as well?),
// or one that ended without closing (recover its painting?).
struct OpeningChoice {
    bool open = true;     // false: not opened here; `why` says so
    QString why;
    bool recover = false; // play `journal`'s events again
    FoundJournal journal;
};
OpeningChoice AskAboutJournals(MessageBoxes& boxes, const QString& title, const QString& folder, const QString& picture);

// Adds to a journal's header what its replay needs of the session's
// windows: the canvas client's size and where it is on the screen, and the
// pen tablet's context extents, full-press pressure and screen when one
// opened.
void AddWindowFacts(Session& session, QJsonObject& header);

// The stand-in for the journalled session's pen tablet, given to the
// recovering session before its Main (StandInTablet): its packets then map
// as they did. None when it had none.
std::optional<SimulatedTablet> JournalledTablet(const QJsonObject& header);

// Replays the journal into the session, which was started with
// JournalledTablet's stand-in if there is one: the canvas then holds what it
// held after the journal's last event, undo history included, and the
// system's own tablet takes over. A stroke the journal leaves unfinished
// ends where it was, and the journal's lines take that end too. False with
// the reason when a line can't be played.
//
// A journal that goes on past exchanges with the host (kHostExchangeLine)
// is replayed up to the last of them with the host muted (`mute` true: no
// image goes to or comes from it), for the settings, view and windows its
// events made; at the mark `takeAnew` gives the canvas the host's image as
// it is now, with nothing to undo before it, and the rest is replayed as
// it came. Without those, the mark is a comment.
struct HostExchangeReplay {
    std::function<void(bool mute)> mute;
    std::function<void()> takeAnew;
};
bool ReplayJournal(Session& session, FoundJournal& journal, qsizetype* events, QString* error,
                   const HostExchangeReplay* exchange = nullptr);

// After a replay in a window session: the canvas goes back to where the
// journalled session last had it, when the window system lets a program
// place its windows and that place is wholly on a screen.
void RestoreWindowPlace(Session& session, const FoundJournal& journal);

}  // namespace quillon
