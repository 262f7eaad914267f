/*
 * CPU levels are tested here: their names and how those names parse, how a requested level is
 * weighed against the detected one, what detection returns, and how KernelsAt builds a set of
 * loops. For that last part, a family of three jobs gives each level its own loops or none. For
 * each job, KernelsAt has to take the loop of the highest level at or below the one asked for that
 * has a loop for it.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/cpu.h"

namespace quillon {
namespace {

TEST(CpuLevel, NamesParseBackAndNothingElseDoes) {
    for (int i = 0; i < kCpuLevelCount; ++i) {
        // Preset to Avx2 so that a failed parse can be seen to leave the output as it was.
        CpuLevel parsed = CpuLevel::Avx2;
        ASSERT_TRUE(ParseCpuLevel(CpuLevelName(CpuLevel(i)), parsed)) << CpuLevelName(CpuLevel(i));
        EXPECT_EQ(parsed, CpuLevel(i));
    }
    // Near misses, such as upper case, a trailing space, a partial name or an empty string, must
    // all fail.
    for (const char* name : {"", "AVX2", "avx", "sse4", "avx512bw", "avx2 ", "native"}) {
        CpuLevel parsed = CpuLevel::Avx2;
        EXPECT_FALSE(ParseCpuLevel(name, parsed)) << name;
        EXPECT_EQ(parsed, CpuLevel::Avx2) << "left as it was";
    }
}

// QUILLON_CPU_LEVEL only ever lowers the level; a value that names no
// level changes nothing and says so.
TEST(CpuLevel, ARequestOnlyLowersTheDetectedLevel) {
    struct Case {
        CpuLevel detected;
        const char* request;
        CpuLevel expected;
        bool problem;
    };
    // An unset or empty request keeps the detected level. A request above the detected level also
    // keeps it, with no problem reported. Only a name that matches no level reports a problem, and
    // the message has to quote that name.
    const Case cases[] = {
        {CpuLevel::Avx512Vbmi, nullptr, CpuLevel::Avx512Vbmi, false},
        {CpuLevel::Avx512Vbmi, "", CpuLevel::Avx512Vbmi, false},
        {CpuLevel::Avx512Vbmi, "avx2", CpuLevel::Avx2, false},
        {CpuLevel::Avx512Vbmi, "plain", CpuLevel::Plain, false},
        {CpuLevel::Avx512, "avx512vbmi", CpuLevel::Avx512, false},
        {CpuLevel::Sse2, "avx512", CpuLevel::Sse2, false},
        {CpuLevel::Avx2, "sse2", CpuLevel::Sse2, false},
        {CpuLevel::Avx2, "fastest", CpuLevel::Avx2, true},
        {CpuLevel::Plain, "AVX2", CpuLevel::Plain, true},
    };
    for (const Case& c : cases) {
        std::string problem;
        EXPECT_EQ(RequestedCpuLevel(c.detected, c.request, &problem), c.expected)
            << CpuLevelName(c.detected) << " asked " << (c.request ? c.request : "(unset)");
        EXPECT_EQ(!problem.empty(), c.problem) << problem;
        if (c.problem) {
            EXPECT_NE(problem.find(c.request), std::string::npos) << problem;
        }
    }
}

TEST(CpuLevel, DetectedLevelIsOneThisBuildHasLoopsFor) {
    const CpuLevel detected = DetectCpuLevel();
    EXPECT_LE(int(detected), int(BuiltCpuLevel()));
    EXPECT_EQ(DetectCpuLevel(), detected) << "the same answer every time";
    // The list runs from Plain up to the detected level, in order, one entry for each.
    const std::vector<CpuLevel> levels = CpuLevelsUpTo(detected);
    ASSERT_EQ(levels.size(), size_t(detected) + 1);
    for (size_t i = 0; i < levels.size(); ++i) EXPECT_EQ(levels[i], CpuLevel(i));
}

// A family of three jobs: Plain has two, AVX2 brings its own second and
// third, AVX-512 its own first; SSE2 and VBMI have nothing of their own.
int A0() { return 10; }
int A3() { return 13; }
int B0() { return 20; }
int B2() { return 22; }
int C2() { return 32; }
// A null pointer means the level has no loop of its own for that job.
struct Family {
    int (*a)() = nullptr;
    int (*b)() = nullptr;
    int (*c)() = nullptr;
};
constexpr Family kPlain{A0, B0, nullptr}, kAvx2{nullptr, B2, C2}, kAvx512{A3, nullptr, nullptr};
// The table is indexed in level order Plain, Sse2, Avx2, Avx512, Avx512Vbmi; a null entry means
// the level has no loops of its own.
constexpr const Family* kByLevel[kCpuLevelCount] = {&kPlain, nullptr, &kAvx2, &kAvx512, nullptr};

TEST(CpuLevel, EachJobTakesTheLoopOfTheHighestLevelThatHasOne) {
    struct Case {
        CpuLevel level;
        // The expected results come from the table. For example, at Avx512, job a takes A3 (13)
        // from its own level, while b and c fall back to Avx2's B2 (22) and C2 (32).
        int a, b, c;  // 0: no loop for that job
    };
    const Case cases[] = {{CpuLevel::Plain, 10, 20, 0},  {CpuLevel::Sse2, 10, 20, 0},
                          {CpuLevel::Avx2, 10, 22, 32},  {CpuLevel::Avx512, 13, 22, 32},
                          {CpuLevel::Avx512Vbmi, 13, 22, 32}};
    for (const Case& c : cases) {
        const Family f = KernelsAt(c.level, kByLevel);
        // A job with no loop at any level up to the one asked for stays null, and call turns that
        // into 0.
        auto call = [](int (*job)()) { return job ? job() : 0; };
        EXPECT_EQ(call(f.a), c.a) << CpuLevelName(c.level);
        EXPECT_EQ(call(f.b), c.b) << CpuLevelName(c.level);
        EXPECT_EQ(call(f.c), c.c) << CpuLevelName(c.level);
    }
}

}  // namespace
}  // namespace quillon
