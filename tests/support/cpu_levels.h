// The processor levels a test runs its loops at: every level this machine
// has, Plain first, so that each level's loops are checked against the
// plain ones in one process. Levels the machine lacks are left to an
// emulator (qemu-x86_64 -cpu ...) that has them.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "engine/core/cpu.h"

namespace quillon {
// A level in gtest's messages: its name.
inline void PrintTo(CpuLevel level, std::ostream* out) { *out << CpuLevelName(level); }
}  // namespace quillon

namespace quillon::testing {

inline std::vector<CpuLevel> LevelsToTest() { return CpuLevelsUpTo(DetectCpuLevel()); }

// The same without Plain: for tests that check a level against the plain
// loops (none on a machine or build with Plain alone).
inline std::vector<CpuLevel> LevelsAbovePlain() {
    std::vector<CpuLevel> levels = LevelsToTest();
    levels.erase(levels.begin());
    return levels;
}

// A level as the last part of a test's name: ".../AVX2".
struct LevelTitle {
    std::string operator()(const ::testing::TestParamInfo<CpuLevel>& info) const {
        return CpuLevelTitle(info.param);
    }
};

}  // namespace quillon::testing
