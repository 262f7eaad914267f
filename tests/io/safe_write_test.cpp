#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "io/safe_write.h"

// Every call to umask in this program comes here: the safe writer must
// never change the process's umask, even for a moment, since another
// thread creating a file meanwhile would get the wrong permissions.
namespace {
std::atomic<int> g_umaskCalls{0};
}
extern "C" mode_t umask(mode_t mask) {
    ++g_umaskCalls;
    return mode_t(::syscall(SYS_umask, mask));
}

namespace quillon {
namespace {

class SafeWrite : public ::testing::Test {
protected:
    void SetUp() override {
        char name[] = "/tmp/quillon-safe-write-XXXXXX";
        ASSERT_NE(::mkdtemp(name), nullptr);
        dir = name;
        oldMask = mode_t(::syscall(SYS_umask, 027));
        g_umaskCalls = 0;
    }
    void TearDown() override {
        ::syscall(SYS_umask, oldMask);
        std::filesystem::remove_all(dir);
    }
    mode_t ModeOf(const std::string& file) {
        struct stat st;
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        return st.st_mode & 07777;
    }
    size_t Entries() {
        size_t n = 0;
        for (auto& e : std::filesystem::directory_iterator(dir)) n += e.is_regular_file() ? 1 : 0;
        return n;
    }

    std::string dir;
    mode_t oldMask = 0;
};

TEST_F(SafeWrite, NewFilesTakeTheUmaskWithoutItEverChanging) {
    const std::string file = dir + "/new.png";
    ASSERT_EQ(WriteFileSafely(file, "abc", 3), "");
    EXPECT_EQ(ModeOf(file), mode_t(0640));
    EXPECT_EQ(g_umaskCalls, 0);
    EXPECT_EQ(Entries(), 1u) << "no temporary file is left";
}

TEST_F(SafeWrite, AnOldFileKeepsItsOwnMode) {
    const std::string file = dir + "/old.png";
    ASSERT_EQ(WriteFileSafely(file, "abc", 3), "");
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    ASSERT_EQ(WriteFileSafely(file, "defg", 4), "");
    EXPECT_EQ(ModeOf(file), mode_t(0604));
    EXPECT_EQ(std::filesystem::file_size(file), 4u);
    EXPECT_EQ(g_umaskCalls, 0);
    EXPECT_EQ(Entries(), 1u);
}

}  // namespace
}  // namespace quillon
