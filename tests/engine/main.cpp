// The engine tests' main: before the tests, one line naming the processor
// levels whose loops they run here and those this machine lacks (for an
// emulator to run).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/core/cpu.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!GTEST_FLAG_GET(list_tests)) {
        using namespace quillon;
        const CpuLevel detected = DetectCpuLevel();
        std::string run, lacks;
        for (int i = 0; i <= int(BuiltCpuLevel()); ++i)
            (i <= int(detected) ? run : lacks) += std::string(" ") + CpuLevelName(CpuLevel(i));
        std::printf("Processor levels run:%s; this machine lacks:%s\n", run.c_str(),
                    lacks.empty() ? " none" : lacks.c_str());
    }
    return RUN_ALL_TESTS();
}
