/*
 * Keeps a crash journal of a painting session and reads such journals back. Each heard event
 * becomes a script line that is buffered, appended to a per-process file held under an exclusive
 * lock, and flushed to disk either at once or on a background thread. The reading side finds a
 * picture's journals by a hashed file name, tells running sessions by trying a shared lock, parses
 * the JSON header and the complete body lines, and reorders answers for replay. A signal handler
 * shares the open descriptor through globals, so a killed session still gets its written lines
 * onto disk.
 */
#include "app/journal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>

#include "app/script_verbs.h"

namespace quillon {
namespace {

// The first line of every journal is this prefix followed by compact JSON; Start writes it and
// FindJournals parses it.
constexpr const char* kHeaderStart = "# quillon journal ";

// Journals are named for the picture's absolute path, and for the process.
QString JournalKey(const QString& path) {
    // The first 16 hex digits of the SHA-1 of the encoded path give 64 bits, so two paths may
    // share a key; FindJournals checks the header's picture for that reason.
    return QString::fromLatin1(QCryptographicHash::hash(QFile::encodeName(path), QCryptographicHash::Sha1).toHex().left(16));
}

// Must be called right after the failing call, before anything else can overwrite errno.
QString Errno() { return QString::fromLocal8Bit(std::strerror(errno)); }

// Events that end an action: a stroke, an undo or clear, a setting, an
// exchange with the host, an answer, closing. Moves and drags are synced
// with the action they belong to.
bool EndsAnAction(const SessionEvent& e) {
    switch (e.kind) {
        case EventKind::Move:
        case EventKind::Down:
        case EventKind::Wheel:
        case EventKind::KeyDown:
        case EventKind::KeyUp:
        case EventKind::Resize:
        case EventKind::Window:
        case EventKind::TabletPacket:
        case EventKind::TabletProximity:
        case EventKind::Hue:
        case EventKind::Triangle:
            return false;
        case EventKind::Handle:
            // A handle event ends an action only in phase 'u'; its other phases are buffered like
            // moves.
            return e.phase == 'u';
        default:
            return true;
    }
}

// Set only by EndOnSignals and read by the handler, which cannot build a message or allocate, so
// the text is prepared in this fixed buffer.
std::atomic<int> signalJournalFd{-1};
char signalMessage[1024];
size_t signalMessageLength = 0;

// Uses only fdatasync, write, signal and raise; bytes still in pending_ are not written. Restoring
// the default action and raising again ends the process with the same signal.
void EndOnSignal(int sig) {
    const int fd = signalJournalFd.load();
    if (fd >= 0) ::fdatasync(fd);
    if (signalMessageLength > 0) {
        const ssize_t ignored = ::write(2, signalMessage, signalMessageLength);
        (void)ignored;
    }
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

// A journal's script lines: those after the header, but a last one cut
// short by the end of the session; comments are left out, but the mark of
// an exchange with the host.
QStringList BodyLines(const QList<QByteArray>& text) {
    QStringList lines;
    // The last element of the split is an unfinished line, or empty when the text ends in a
    // newline: "h\na\nb" keeps only "a", while "h\na\nb\n" keeps "a" and "b".
    const qsizetype complete = text.size() - 1;
    for (qsizetype i = 1; i < complete; ++i) {
        const QString line = QString::fromUtf8(text[i]).trimmed();
        if (!line.isEmpty() && (!line.startsWith('#') || line == kHostExchangeLine)) lines << line;
    }
    return lines;
}

}  // namespace

QStringList JournalLines(const QString& file) {
    QFile f(file);
    // An unreadable file gives an empty body, the same as a journal with no events.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return BodyLines(f.readAll().split('\n'));
}

QString JournalFolder() {
    QString state = qEnvironmentVariable("XDG_STATE_HOME");
    // A relative XDG_STATE_HOME is ignored, as the XDG base directory rules require.
    if (state.isEmpty() || !QDir::isAbsolutePath(state)) state = QDir::homePath() + "/.local/state";
    return state + "/quillon";
}

QString BlankCanvasName(const QString& output) {
    // Without an output the name is just the prefix, so every blank canvas without an output
    // shares one journal key.
    return "blank canvas:" + (output.isEmpty() ? QString() : QFileInfo(output).absoluteFilePath());
}

bool IsBlankCanvasName(const QString& name) { return name.startsWith("blank canvas:"); }

QString GimpLayerName(const QString& layerKey) { return "GIMP layer:" + layerKey; }

bool IsGimpLayerName(const QString& name) { return name.startsWith("GIMP layer:"); }

namespace {
// Blank canvases and GIMP layers have no file: their names are no paths.
bool NamesAFile(const QString& name) { return !IsBlankCanvasName(name) && !IsGimpLayerName(name); }
}  // namespace

QString PaintedOn(const QString& name) {
    if (IsGimpLayerName(name)) return "this GIMP layer";
    if (!IsBlankCanvasName(name)) return name;
    const QString output = name.mid(int(std::strlen("blank canvas:")));
    return output.isEmpty() ? QString("a blank canvas") : QString("a blank canvas for %1").arg(output);
}

PictureIdentity IdentifyPicture(const QString& path, bool withHash) {
    PictureIdentity id;
    // A blank canvas has no file: nothing of it changes; a GIMP layer's name
    // is its contents.
    id.path = NamesAFile(path) ? QFileInfo(path).absoluteFilePath() : path;
    // A name that is not a file keeps size -1, so exists() is false.
    if (!NamesAFile(path)) return id;
    struct stat st;
    // A missing or non-regular file also leaves size at -1, with only the absolute path filled in.
    if (::stat(QFile::encodeName(id.path).constData(), &st) != 0 || !S_ISREG(st.st_mode)) return id;
    id.size = st.st_size;
    // For example, 2 s and 5 ns give 2000000005.
    id.mtimeNs = qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    id.inode = st.st_ino;
    if (withHash) {
        QFile f(id.path);
        if (f.open(QIODevice::ReadOnly)) {
            QCryptographicHash hash(QCryptographicHash::Sha256);
            // If the file cannot be read through, sha256 stays empty.
            if (hash.addData(&f)) id.sha256 = hash.result().toHex();
        }
    }
    return id;
}

std::vector<FoundJournal> FindJournals(const QString& folder, const QString& path) {
    std::vector<FoundJournal> found;
    const QString absolute = NamesAFile(path) ? QFileInfo(path).absoluteFilePath() : path;
    const QDir dir(folder);
    // QDir::Time sorts newest first, and the pattern matches every process's journal for this key.
    for (const QFileInfo& info : dir.entryInfoList({JournalKey(absolute) + ".*.journal"}, QDir::Files, QDir::Time)) {
        FoundJournal j;
        j.file = info.absoluteFilePath();
        j.lastEvent = info.lastModified();
        const QByteArray name = QFile::encodeName(j.file);
        const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        // Its session holds it locked for as long as it runs.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0) j.live = errno == EWOULDBLOCK;
        ::close(fd);
        QFile f(j.file);
        if (!f.open(QIODevice::ReadOnly)) continue;
        const QList<QByteArray> text = f.readAll().split('\n');
        // A file without the header is still returned, with problem set and an empty header, so
        // pid is 0 and size is -1.
        if (text.isEmpty() || !text[0].startsWith(kHeaderStart)) {
            j.problem = "it is no journal of Quillon's";
        } else {
            j.header = QJsonDocument::fromJson(text[0].mid(int(std::strlen(kHeaderStart)))).object();
            if (j.header["picture"].toString() != absolute) continue;  // another picture's, by a hash collision
        }
        j.pid = qint64(j.header["pid"].toDouble());
        j.started = QDateTime::fromString(j.header["started"].toString(), Qt::ISODate);
        j.picture.path = absolute;
        j.picture.size = qint64(j.header["size"].toDouble(-1));
        // Read from strings: a double holds integers exactly only up to 2^53.
        j.picture.mtimeNs = j.header["mtime_ns"].toString().toLongLong();
        j.picture.inode = j.header["inode"].toString().toULongLong();
        j.picture.sha256 = j.header["sha256"].toString().toLatin1();
        j.lines = BodyLines(text);
        found.push_back(std::move(j));
    }
    return found;
}

// For example, ["a", "answer x", "answer y", "b"] becomes ["answer x", "answer y", "a", "b"]: each
// answer is inserted at lastEvent, which then moves past it.
QStringList PlayingOrder(const QStringList& written) {
    QStringList order;
    qsizetype lastEvent = -1;
    for (const QString& line : written) {
        if (line.startsWith("answer ") && lastEvent >= 0) {
            order.insert(lastEvent, line);
            ++lastEvent;
        } else {
            lastEvent = order.size();
            order << line;
        }
    }
    return order;
}

Journal::~Journal() {
    // The sync thread must be joined before fd_ is closed, because it reads fd_.
    StopSyncing();
    if (fd_ < 0) return;
    Sync(true);  // kept: everything in it
    // Keeps the handler from syncing a descriptor that is closed or reused.
    if (signalJournalFd.load() == fd_) signalJournalFd = -1;
    ::close(fd_);
}

bool Journal::Start(const QString& folder, const QJsonObject& header, const QStringList& carried, QString* error) {
    // A journal removed may start again, for another picture.
    pending_.clear();
    // State from an earlier, removed journal is reset here.
    pendingSinceMs_ = -1;
    problem_.clear();
    syncErrno_ = 0;
    if (!QDir().mkpath(folder)) {
        if (error) *error = QString("cannot make the journal folder %1").arg(folder);
        return false;
    }
    ::chmod(QFile::encodeName(folder).constData(), 0700);  // the user's painting is the user's alone
    // The key.pid.journal name matches the pattern FindJournals looks for.
    file_ = QDir(folder).filePath(JournalKey(header["picture"].toString()) + "." + QString::number(::getpid()) + ".journal");
    const QByteArray name = QFile::encodeName(file_);
    // O_TRUNC means a restart with the same pid overwrites the old file. O_APPEND keeps every
    // write at the end.
    fd_ = ::open(name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
    // The exclusive lock lasts as long as fd_ stays open, and FindJournals reads it as the session
    // being live.
    if (fd_ < 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (error) *error = QString("cannot write the journal %1: %2").arg(file_, Errno());
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
        return false;
    }
    QJsonObject head0 = header;
    head0["pid"] = double(::getpid());
    QByteArray head = kHeaderStart + QJsonDocument(head0).toJson(QJsonDocument::Compact) + "\n";
    for (const QString& line : carried) head += line.toUtf8() + "\n";
    Append(head.constData(), size_t(head.size()));
    // The header and carried lines reach the disk before Start reports success; on failure the
    // partial file is unlinked.
    Sync(true);
    if (!problem_.isEmpty()) {
        if (error) *error = problem_;
        Remove();
        return false;
    }
    return true;
}

void Journal::Append(const char* data, size_t size) {
    // Once problem_ is set, every later write is dropped, so the journal stops at its first
    // failure.
    if (fd_ < 0 || !problem_.isEmpty()) return;
    const char* p = data;
    size_t left = size;
    while (left > 0) {
        const ssize_t n = ::write(fd_, p, left);
        // An interrupted write is retried, and a partial write continues from p.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            problem_ = QString("cannot write the journal %1: %2").arg(file_, n < 0 ? Errno() : QString("nothing written"));
            return;
        }
        p += n;
        left -= size_t(n);
    }
}

void Journal::Flush() {
    if (pending_.empty()) return;
    Append(pending_.data(), pending_.size());
    // The buffer is cleared even when Append failed.
    pending_.clear();
    pendingSinceMs_ = -1;
}

void Journal::Sync(bool wait) {
    Flush();
    if (fd_ < 0 || !problem_.isEmpty()) return;
    // An error from the sync thread surfaces here, on the caller's thread, at the next Sync.
    if (const int e = syncErrno_.load(); e != 0) {
        problem_ = QString("cannot write the journal %1: %2").arg(file_, QString::fromLocal8Bit(std::strerror(e)));
        return;
    }
    if (wait) {
        if (::fdatasync(fd_) != 0) problem_ = QString("cannot write the journal %1: %2").arg(file_, Errno());
        return;
    }
    // The thread starts on the first non-waiting Sync. It captures this, so StopSyncing must join
    // it before the Journal goes.
    if (!syncer_.joinable()) syncer_ = std::thread([this] { SyncLoop(); });
    {
        std::lock_guard<std::mutex> lock(syncMutex_);
        // Several requests made before the thread wakes merge into one fdatasync.
        syncRequested_ = true;
    }
    syncWanted_.notify_one();
}

void Journal::SyncLoop() {
    std::unique_lock<std::mutex> lock(syncMutex_);
    for (;;) {
        // The predicate guards against spurious wakeups and against a notify that came before the
        // wait.
        syncWanted_.wait(lock, [this] { return syncRequested_ || stopSyncing_; });
        if (stopSyncing_) return;
        syncRequested_ = false;
        const int fd = fd_;
        // The lock is released during fdatasync so that Sync callers do not block on a slow disk.
        lock.unlock();
        if (::fdatasync(fd) != 0) syncErrno_ = errno;
        lock.lock();
    }
}

void Journal::StopSyncing() {
    if (!syncer_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(syncMutex_);
        stopSyncing_ = true;
    }
    syncWanted_.notify_one();
    syncer_.join();
    // Reset so that a later Start can launch a fresh thread.
    stopSyncing_ = syncRequested_ = false;
}

void Journal::Heard(const SessionEvent& event) {
    if (fd_ < 0) return;
    const bool pointer = event.kind == EventKind::Down || event.kind == EventKind::Move || event.kind == EventKind::Up;
    if (pointer) {
        char line[kPointerLineRoom + 1];
        // Pointer lines are built in a fixed buffer with room for the trailing newline.
        const size_t n = PointerLineOf(event, line);
        line[n] = '\n';
        pending_.append(line, n + 1);
    } else {
        pending_ += ScriptLineOf(event).toStdString();
        pending_ += '\n';
    }
    // Sync flushes the buffer first, so an action's end is written and then synced.
    if (EndsAnAction(event)) return Sync();
    // A pen at 1000 Hz: a write every few milliseconds, not every event.
    const qint64 now = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::steady_clock::now().time_since_epoch()).count();
    if (pendingSinceMs_ < 0) pendingSinceMs_ = now;
    // This is checked only when an event arrives. For example, with pending since 100 ms, an event
    // at 108 ms flushes; so does a buffer of 4096 bytes.
    if (pending_.size() >= 4096 || now - pendingSinceMs_ >= 8) Flush();
}

void Journal::Remove() {
    StopSyncing();
    if (fd_ < 0) return;
    // Unwritten events are dropped, and the file is unlinked before it is closed. Once fd_ is -1,
    // the destructor does nothing more.
    pending_.clear();
    if (signalJournalFd.load() == fd_) signalJournalFd = -1;
    ::unlink(QFile::encodeName(file_).constData());
    ::close(fd_);
    fd_ = -1;
}

void Journal::EndOnSignals() {
    // Only one journal is covered at a time, so a later call replaces the descriptor and message.
    if (fd_ < 0) return;
    const QByteArray text = "quillon: stopped by a signal; the painting is kept in " + QFile::encodeName(file_) +
                            " and is offered again when Quillon next opens what it painted on\n";
    // A longer message is cut to the buffer's 1024 bytes.
    signalMessageLength = std::min(sizeof signalMessage, size_t(text.size()));
    std::memcpy(signalMessage, text.constData(), signalMessageLength);
    signalJournalFd = fd_;
    struct sigaction action {};
    action.sa_handler = EndOnSignal;
    sigemptyset(&action.sa_mask);
    // The action's flags are zero, and the same handler is installed for all three signals.
    for (int sig : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(sig, &action, nullptr);
}

}  // namespace quillon
