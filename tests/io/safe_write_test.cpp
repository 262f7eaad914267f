#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

// A name at the file system's limit still gets a temporary beside it, and
// a killed writer's temporary of such a name is cleared the next time.
TEST_F(SafeWrite, NamesAtTheLimitAreWritten) {
    for (size_t length : {200u, 240u, 255u}) {
        const std::string file = dir + "/" + std::string(length - 4, 'n') + ".png";
        for (const char* text : {"first", "second"}) {
            EXPECT_EQ(WriteFileSafely(file, text, std::strlen(text)), "") << length;
            FILE* f = std::fopen(file.c_str(), "rb");
            ASSERT_NE(f, nullptr) << length;
            char back[16] = {};
            EXPECT_EQ(std::fread(back, 1, sizeof back, f), std::strlen(text));
            std::fclose(f);
            EXPECT_STREQ(back, text);
        }
        // A temporary left by a writer that is gone (pid 0x7ffffffe runs
        // nowhere), under the name this file's temporaries take.
        SafeFileWriter w;
        ASSERT_EQ(w.Open(file), "");
        std::string mine;
        for (auto& e : std::filesystem::directory_iterator(dir))
            if (e.path().filename().string().find(".quillon-") != std::string::npos) mine = e.path().filename().string();
        ASSERT_FALSE(mine.empty());
        EXPECT_LE(mine.size(), 255u);
        w.Abort();
        const std::string stale = dir + "/" + mine.substr(0, mine.find(".quillon-") + 9) + "2147483646-abcdef";
        FILE* s = std::fopen(stale.c_str(), "wb");
        ASSERT_NE(s, nullptr) << stale.size();
        std::fclose(s);
        EXPECT_EQ(WriteFileSafely(file, "x", 1), "");
        EXPECT_EQ(Entries(), 1u) << length;
        std::filesystem::remove(file);
    }
}

}  // namespace
}  // namespace quillon
