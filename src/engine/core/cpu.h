// The processor's vector level: which of the engine's loops it runs. This
// is the one place that asks the processor (and the operating system, which
// must save the wider registers) what it has. A session detects the level
// once and hands it to what it owns; each kernel family is a table of
// functions per level, chosen from the level its owner was given, so a test
// can run any level the machine has side by side with the plain loops.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <string_view>
#include <vector>

namespace quillon {

// Each level includes those below it.
enum class CpuLevel : uint8_t {
    Plain,       // portable C++ only
    Sse2,        // every x86-64 processor
    Avx2,        // with AVX and its 256-bit registers saved by the system
    Avx512,      // AVX-512 F, BW and VL, with the system saving the 512-bit state
    Avx512Vbmi,  // and the byte permutes of AVX-512 VBMI, and VNNI's multiply-adds
};
constexpr int kCpuLevelCount = 5;

// "plain", "sse2", "avx2", "avx512", "avx512vbmi": the names
// QUILLON_CPU_LEVEL takes.
const char* CpuLevelName(CpuLevel level);
// The same as a test name part: "Plain", "SSE2", "AVX2", "AVX512", "AVX512VBMI".
const char* CpuLevelTitle(CpuLevel level);
// A level by its name; false for anything else.
bool ParseCpuLevel(std::string_view name, CpuLevel& level);

// The highest level this build has loops for: Avx512Vbmi on x86-64, Plain
// elsewhere.
CpuLevel BuiltCpuLevel();

// The highest level this processor and system run (at most BuiltCpuLevel()).
CpuLevel DetectCpuLevel();

// Every level from Plain up to `top`, lowest first.
std::vector<CpuLevel> CpuLevelsUpTo(CpuLevel top);

// The level a program runs at: `detected`, lowered to `request` (the value
// of QUILLON_CPU_LEVEL; null or empty when unset). A request above the
// detected level changes nothing; one that names no level is ignored, and
// `problem` says so.
CpuLevel RequestedCpuLevel(CpuLevel detected, const char* request, std::string* problem);

// A kernel family's loops at `level`. Table is a struct of function
// pointers only, one constant table per level with loops of its own (null
// for a level without); a null entry means that level has no loop of its
// own for that job. Each entry is taken from the highest level up to
// `level` whose table has it, and stays null when none has.
template <typename Table>
Table KernelsAt(CpuLevel level, const Table* const (&byLevel)[kCpuLevelCount]) {
    using Slot = void (*)();
    static_assert(std::is_trivially_copyable_v<Table> && sizeof(Table) % sizeof(Slot) == 0,
                  "a kernel table holds function pointers only");
    constexpr size_t kSlots = sizeof(Table) / sizeof(Slot);
    Slot merged[kSlots] = {};
    for (int i = 0; i <= int(level); ++i) {
        if (!byLevel[i]) continue;
        Slot from[kSlots];
        std::memcpy(from, byLevel[i], sizeof(Table));
        for (size_t j = 0; j < kSlots; ++j)
            if (from[j]) merged[j] = from[j];
    }
    Table table;
    std::memcpy(&table, merged, sizeof(Table));
    return table;
}

}  // namespace quillon
