#include "io/safe_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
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

// Writes all of it, or fails with errno set.
bool WriteAll(int fd, const char* p, size_t n) {
    size_t written = 0;
    while (written < n) {
        size_t chunk = n - written;
        const long long limit = WriteLimit();
        if (limit >= 0) {
            if (static_cast<long long>(written) >= limit) {
                errno = ENOSPC;
                return false;
            }
            chunk = std::min<size_t>(chunk, size_t(limit - static_cast<long long>(written)));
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
    }
    return true;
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

std::string WriteFileSafely(const std::string& path, const void* data, size_t size) {
    if (std::string problem = CheckOutputPath(path); !problem.empty()) return problem;
    const std::string target = ResolveOutputPath(path, nullptr);
    const std::string folder = DirName(target);

    struct stat old;
    const bool exists = ::stat(target.c_str(), &old) == 0;

    std::string temp = folder + "/." + BaseName(target) + ".quillon-XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return Errno(errno);
    temp = name.data();

    auto fail = [&](int e) {
        ::close(fd);
        ::unlink(temp.c_str());
        return Errno(e);
    };
    // The new file keeps the old one's permissions; a new file gets the
    // usual ones under the umask.
    mode_t mode = 0666;
    if (exists) {
        mode = old.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode &= ~mask;
    }
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (exists && ::geteuid() == 0) {
        // Keep the owner when the superuser rewrites somebody's picture.
        if (::fchown(fd, old.st_uid, old.st_gid) != 0) { /* not fatal: the bytes matter */ }
    }
    if (!WriteAll(fd, static_cast<const char*>(data), size)) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return Errno(e);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int e = errno;
        ::unlink(temp.c_str());
        return Errno(e);
    }
    // Make the rename itself durable.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace quillon
