#include "io/safe_write.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace quillon {
namespace {

long long InitialLimit() {
    const char* env = std::getenv("QUILLON_FAIL_WRITES_AFTER");
    if (!env || !*env) return -1;
    char* end = nullptr;
    const long long v = std::strtoll(env, &end, 10);
    return (end && *end == 0 && v >= 0) ? v : -1;
}

long long& WriteLimit() {
    static long long limit = InitialLimit();
    return limit;
}

std::string DirName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string Errno(int e) { return std::strerror(e); }

// Creates a new file named `prefix` and six random letters and digits, for
// writing only, with the permissions a new file gets under the process's
// umask (applied by the system, so the umask is never changed, not even
// for a moment that another thread's new file could fall into). Returns
// the descriptor and the name, or -1 with errno set.
int CreateTemporary(const std::string& prefix, std::string& name) {
    static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    std::uniform_int_distribution<int> pick(0, int(sizeof kLetters) - 2);
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = prefix;
        for (int i = 0; i < 6; ++i) name += kLetters[pick(device)];
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

// Writes all of it, or fails with errno set; `total` counts the bytes the
// file has had, for the fault injection's limit.
bool WriteAll(int fd, const char* p, size_t n, size_t& total) {
    size_t written = 0;
    while (written < n) {
        size_t chunk = n - written;
        const long long limit = WriteLimit();
        if (limit >= 0) {
            if (static_cast<long long>(total) >= limit) {
                errno = ENOSPC;
                return false;
            }
            chunk = std::min<size_t>(chunk, size_t(limit - static_cast<long long>(total)));
        }
        const ssize_t w = ::write(fd, p + written, chunk);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (w == 0) {
            errno = EIO;
            return false;
        }
        written += size_t(w);
        total += size_t(w);
    }
    return true;
}

// Temporary files of `prefix` left in `folder` by a process that is gone
// (a crash or a kill mid-write): their names carry the process id. One
// whose process still runs is its to finish.
void RemoveStaleTemporaries(const std::string& folder, const std::string& prefix) {
    DIR* dir = ::opendir(folder.c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string name = e->d_name;
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string rest = name.substr(prefix.size());
        const size_t dash = rest.find('-');
        if (dash == 0 || dash == std::string::npos || rest.find_first_not_of("0123456789") != dash) continue;
        const long pid = std::strtol(rest.substr(0, dash).c_str(), nullptr, 10);
        if (pid <= 0 || pid == long(::getpid())) continue;
        if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    }
    ::closedir(dir);
}

// ".NAME.quillon-": the start of the temporary files' names for NAME,
// whose process id and a random tail follow. A name too long for that to
// fit in the folder's limit is cut, and a hash of the whole name keeps the
// temporaries of two such names apart.
std::string TemporaryPrefix(const std::string& folder, const std::string& name) {
    long limit = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    if (limit <= 0) limit = 255;
    // The dot, ".quillon-", a process id, a dash and six random characters.
    const size_t room = size_t(std::max(32L, limit)) - (1 + 9 + 10 + 1 + 6);
    if (name.size() <= room) return "." + name + ".quillon-";
    uint64_t hash = 1469598103934665603ull;  // FNV-1a
    for (unsigned char c : name) hash = (hash ^ c) * 1099511628211ull;
    char tail[18];
    std::snprintf(tail, sizeof tail, "~%016llx", (unsigned long long)hash);
    return "." + name.substr(0, room - 17) + tail + ".quillon-";
}

const char* KindOf(mode_t mode) {
    if (S_ISDIR(mode)) return "it is a directory";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "it is a device node";
    if (S_ISFIFO(mode)) return "it is a FIFO";
    if (S_ISSOCK(mode)) return "it is a socket";
    return "it is not a regular file";
}

}  // namespace

void SetWriteLimitForTesting(long long bytes) { WriteLimit() = bytes < 0 ? -1 : bytes; }

std::string ResolveOutputPath(const std::string& path, std::string* why) {
    if (path.empty()) {
        if (why) *why = "no file name";
        return {};
    }
    std::string p = path;
    // Follow the chain of links by hand so that a link to a file that does
    // not exist yet still names where the file goes.
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
        std::vector<char> buf(PATH_MAX + 1);
        const ssize_t n = ::readlink(p.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) {
            if (why) *why = Errno(errno);
            return {};
        }
        const std::string target(buf.data(), size_t(n));
        p = (!target.empty() && target[0] == '/') ? target : DirName(p) + "/" + target;
    }
    if (why) *why = Errno(ELOOP);
    return {};
}

std::string CheckOutputPath(const std::string& path) {
    std::string why;
    const std::string target = ResolveOutputPath(path, &why);
    if (target.empty()) return why;
    struct stat st;
    if (::stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT) return Errno(errno);
        struct stat dir;
        const std::string folder = DirName(target);
        if (::stat(folder.c_str(), &dir) != 0) return "its folder " + folder + ": " + Errno(errno);
        if (!S_ISDIR(dir.st_mode)) return "its folder " + folder + " is not a directory";
        return {};
    }
    if (!S_ISREG(st.st_mode)) return KindOf(st.st_mode);
    // Checked by the mode bits, not access(): the superuser may write
    // anything, but a file its owner made read-only is not to be replaced.
    if ((st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return kReadOnlyFile;
    return {};
}

std::string SafeFileWriter::Open(const std::string& path) {
    Abort();
    error_.clear();
    written_ = 0;
    if (std::string problem = CheckOutputPath(path); !problem.empty()) return error_ = problem;
    target_ = ResolveOutputPath(path, nullptr);
    const std::string folder = DirName(target_);
    const std::string prefix = TemporaryPrefix(folder, BaseName(target_));
    RemoveStaleTemporaries(folder, prefix);

    struct stat old;
    const bool exists = ::stat(target_.c_str(), &old) == 0;
    fd_ = CreateTemporary(folder + "/" + prefix + std::to_string(::getpid()) + "-", temp_);
    if (fd_ < 0) return error_ = Errno(errno);
    // The new file keeps the old one's permissions; a new file has the
    // usual ones under the umask, which the system gave it as it was made.
    if (exists && ::fchmod(fd_, old.st_mode & 07777) != 0) return Fail(errno);
    if (exists && ::geteuid() == 0) {
        // Keep the owner when the superuser rewrites somebody's picture.
        if (::fchown(fd_, old.st_uid, old.st_gid) != 0) { /* not fatal: the bytes matter */ }
    }
    return {};
}

std::string SafeFileWriter::Append(const void* data, size_t size) {
    if (!error_.empty()) return error_;
    if (fd_ < 0) return error_ = "nothing is open";
    if (!WriteAll(fd_, static_cast<const char*>(data), size, written_)) return Fail(errno);
    return {};
}

std::string SafeFileWriter::Commit() {
    if (!error_.empty()) return error_;
    if (fd_ < 0) return error_ = "nothing is open";
    if (::fsync(fd_) != 0) return Fail(errno);
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp_.c_str());
        return error_ = Errno(e);
    }
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp_.c_str());
        return error_ = Errno(e);
    }
    // Make the rename itself durable.
    const int dir = ::open(DirName(target_).c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

void SafeFileWriter::Abort() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

std::string SafeFileWriter::Fail(int e) {
    Abort();
    return error_ = Errno(e);
}

std::string WriteFileSafely(const std::string& path, const void* data, size_t size) {
    SafeFileWriter writer;
    if (std::string why = writer.Open(path); !why.empty()) return why;
    if (std::string why = writer.Append(data, size); !why.empty()) return why;
    return writer.Commit();
}

}  // namespace quillon
