// The journal of a window session on a picture: every event as a script
// line, appended as it arrives, so that a session that ends without closing
// (killed, crashed, logged out) can be played again up to its last event.
// A journal lives in the user's state folder until its session ends well.
#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/events.h"

namespace quillon {

// $XDG_STATE_HOME/quillon, else ~/.local/state/quillon.
QString JournalFolder();

// What tells a picture file from another, or from itself changed: its
// place, size, modification time and inode, and a hash of its bytes.
struct PictureIdentity {
    QString path;  // absolute
    qint64 size = -1;
    qint64 mtimeNs = 0;
    quint64 inode = 0;
    QByteArray sha256;  // hex; empty when not taken
    bool exists() const { return size >= 0; }
    // Size, time and inode: what a file changed by another program changes.
    bool SameFile(const PictureIdentity& o) const {
        return size == o.size && mtimeNs == o.mtimeNs && inode == o.inode;
    }
};
PictureIdentity IdentifyPicture(const QString& path, bool withHash);

// A session without a picture paints a blank canvas: its journal goes by
// this name instead of a picture's path, the output file's when it has one.
// Such names are never paths (no leading '/').
QString BlankCanvasName(const QString& output);
bool IsBlankCanvasName(const QString& name);
// A session of the GIMP plug-in goes by the contents of the layer it paints
// on (GimpHost::LayerKey): its painting is offered again on a layer that
// holds the same, wherever it is.
QString GimpLayerName(const QString& layerKey);
bool IsGimpLayerName(const QString& name);
// How a question names what was painted: the picture, the blank canvas, or
// the GIMP layer.
QString PaintedOn(const QString& name);

// A journal found for a picture.
struct FoundJournal {
    QString file;
    bool live = false;     // its session still runs (it holds the journal)
    qint64 pid = 0;        // the process that wrote it
    QDateTime started, lastEvent;
    PictureIdentity picture;  // the picture as it was when the journal began
    QJsonObject header;
    QStringList lines;     // its events, as script lines in the order played
    QString problem;       // why it can't be read; empty when it can
};

// The journals left for the picture at `path` (the newest first).
std::vector<FoundJournal> FindJournals(const QString& folder, const QString& path);

// A comment line in a journal's body: the host's image and the canvas's
// were exchanged here (a GIMP layer's journal goes on under the layer's new
// contents). A replay takes the host's image anew at it.
inline constexpr const char* kHostExchangeLine = "# the image was exchanged with the host here";

// The body of the journal FILE as FindJournals gives it.
QStringList JournalLines(const QString& file);

// The script lines of a journal's body in the order they must be played: a
// question's answer is written after the event that asked it, and is played
// before it.
QStringList PlayingOrder(const QStringList& written);

class Journal : public EventListener {
public:
    Journal() = default;
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;
    ~Journal();

    // Starts a journal for the picture in `folder`, headed by `header`
    // (what identifies the picture and the session's options), its body
    // beginning with `carried` (a recovered session's events). False with
    // the reason when it can't be written.
    bool Start(const QString& folder, const QJsonObject& header, const QStringList& carried, QString* error);
    void Heard(const SessionEvent& event) override;
    // Written, and flushed to the disk soon after (at once with `wait`):
    // at every event that ends an action.
    void Sync(bool wait = false);
    // The session ended well: nothing to recover.
    void Remove();
    bool IsOpen() const { return fd_ >= 0; }
    const QString& File() const { return file_; }
    // The first write that failed; the journal then stops.
    const QString& Problem() const { return problem_; }
    // From now on SIGTERM, SIGHUP and SIGINT end the program as a crash
    // would, but with this journal flushed and one line on standard error:
    // the painting is offered again, and the picture is never written
    // unasked.
    void EndOnSignals();

private:
    void Append(const char* data, size_t size);
    void Flush();

    // Pointer events wait here for a few milliseconds, or until their action
    // ends: one write for many of them. A killed session loses at most
    // those.
    std::string pending_;
    qint64 pendingSinceMs_ = -1;
    // The flush to the disk waits on a slow disk: it runs on a thread of
    // its own, so a stroke's end never waits for it.
    void SyncLoop();
    void StopSyncing();
    std::thread syncer_;
    std::mutex syncMutex_;
    std::condition_variable syncWanted_;
    bool syncRequested_ = false, stopSyncing_ = false;
    std::atomic<int> syncErrno_{0};
    int fd_ = -1;
    QString file_;
    QString problem_;
};

}  // namespace quillon
