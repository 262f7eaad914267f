// Writing a user's file so that a failure never costs the old one: the bytes
// go to a temporary file beside it, every write, the sync and the close are
// checked, and only then is the temporary renamed over the old file.
#pragma once

#include <cstddef>
#include <string>

namespace quillon {

// The file that a write to `path` replaces: symbolic links are followed, so a
// link is written through to its target and stays a link. Empty with `why`
// set when the path can't be resolved.
std::string ResolveOutputPath(const std::string& path, std::string* why);

// The reason CheckOutputPath gives for a file without write permission.
inline constexpr const char* kReadOnlyFile = "the file is read-only";

// Empty when `path` may be written: it does not exist yet, or is a regular
// file with a write permission bit set. Otherwise the reason ("it is a
// directory", "it is a device node", "it is read-only", ...).
std::string CheckOutputPath(const std::string& path);

// Replaces the file at `path` (through its links) with exactly `size` bytes.
// Returns empty on success, else the reason; the old file is then untouched
// and no temporary file is left.
std::string WriteFileSafely(const std::string& path, const void* data, size_t size);

// The same a piece at a time: the bytes go to a temporary file beside the
// old one, named with this process's id, and only Commit puts it in the old
// one's place. Until then, and whenever anything fails, the old file is as
// it was; a writer never committed leaves no temporary file. Opening also
// removes the temporary files of that file left by processes that are gone.
// Each step returns empty, or the reason (the first failure sticks).
class SafeFileWriter {
public:
    SafeFileWriter() = default;
    SafeFileWriter(const SafeFileWriter&) = delete;
    SafeFileWriter& operator=(const SafeFileWriter&) = delete;
    ~SafeFileWriter() { Abort(); }

    std::string Open(const std::string& path);
    std::string Append(const void* data, size_t size);
    std::string Commit();
    // Drops what was written; the old file stays.
    void Abort();
    bool IsOpen() const { return fd_ >= 0; }

private:
    std::string Fail(int e);

    int fd_ = -1;
    std::string target_, temp_, error_;
    size_t written_ = 0;
};

// For fault tests: when set (>= 0), every write fails with "No space left on
// device" once this many bytes have gone to a file. -1 turns it off. The
// environment variable QUILLON_FAIL_WRITES_AFTER sets it for a whole run.
void SetWriteLimitForTesting(long long bytes);

}  // namespace quillon
