/*
 * Names the processor's vector levels, parses those names back, and settles the level a program
 * runs at. On x86 builds, AskProcessor reads CPUID feature bits and the register state the system
 * saves, and steps down to the highest level whose instructions and registers are both usable.
 * Other builds always report Plain. RequestedCpuLevel can only lower the detected level.
 */
#include "engine/core/cpu.h"

#if defined(QUILLON_X86_LEVELS)
#include <cpuid.h>
#endif

namespace quillon {

namespace {

struct LevelNames {
    const char* name;
    const char* title;
};
// Indexed by int(level), so the entries must stay in enum order.
constexpr LevelNames kNames[kCpuLevelCount] = {
    {"plain", "Plain"}, {"sse2", "SSE2"}, {"avx2", "AVX2"}, {"avx512", "AVX512"}, {"avx512vbmi", "AVX512VBMI"}};

#if defined(QUILLON_X86_LEVELS)
// The register state the system saves on a task switch (XCR0): without
// it, the instructions run but their registers would be lost.
uint64_t SavedState() {
    uint32_t lo = 0, hi = 0;
    __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return uint64_t(hi) << 32 | lo;
}

CpuLevel AskProcessor() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return CpuLevel::Sse2;
    const bool osxsave = c >> 27 & 1, avx = c >> 28 & 1;
    // Without OS-saved AVX state, AVX instructions cannot be used safely, so the level stops at
    // Sse2.
    if (!osxsave || !avx) return CpuLevel::Sse2;
    const uint64_t state = SavedState();
    const bool ymm = (state & 0x6) == 0x6;           // SSE and AVX registers
    const bool zmm = (state & 0xE6) == 0xE6;         // and the opmasks and upper ZMM registers
    // Leaf 7 is read only when the processor reports it.
    if (!ymm || __get_cpuid_max(0, nullptr) < 7) return CpuLevel::Sse2;
    __cpuid_count(7, 0, a, b, c, d);
    const bool avx2 = b >> 5 & 1;
    if (!avx2) return CpuLevel::Sse2;
    const bool f = b >> 16 & 1, bw = b >> 30 & 1, vl = b >> 31 & 1, vbmi = c >> 1 & 1, vnni = c >> 11 & 1;
    // AVX-512 needs F, BW and VL together with the saved ZMM state; any one missing leaves Avx2.
    if (!zmm || !f || !bw || !vl) return CpuLevel::Avx2;
    // Every processor with VBMI but one short-lived line has VNNI too.
    return vbmi && vnni ? CpuLevel::Avx512Vbmi : CpuLevel::Avx512;
}
#endif

}  // namespace

const char* CpuLevelName(CpuLevel level) { return kNames[int(level)].name; }
const char* CpuLevelTitle(CpuLevel level) { return kNames[int(level)].title; }

// Exact, case-sensitive match; on false, `level` is left unchanged.
bool ParseCpuLevel(std::string_view name, CpuLevel& level) {
    for (int i = 0; i < kCpuLevelCount; ++i)
        if (name == kNames[i].name) {
            level = CpuLevel(i);
            return true;
        }
    return false;
}

CpuLevel BuiltCpuLevel() {
#if defined(QUILLON_X86_LEVELS)
    return CpuLevel::Avx512Vbmi;
#else
    return CpuLevel::Plain;
#endif
}

CpuLevel DetectCpuLevel() {
#if defined(QUILLON_X86_LEVELS)
    return AskProcessor();
#else
    return CpuLevel::Plain;
#endif
}

std::vector<CpuLevel> CpuLevelsUpTo(CpuLevel top) {
    std::vector<CpuLevel> levels;
    // For example, top Avx2 gives Plain, Sse2, Avx2.
    for (int i = 0; i <= int(top); ++i) levels.push_back(CpuLevel(i));
    return levels;
}

CpuLevel RequestedCpuLevel(CpuLevel detected, const char* request, std::string* problem) {
    if (!request || !*request) return detected;
    CpuLevel wanted;
    if (!ParseCpuLevel(request, wanted)) {
        if (problem)
            *problem = std::string("QUILLON_CPU_LEVEL=") + request +
                       " names no level (plain, sse2, avx2, avx512, avx512vbmi): ignored";
        return detected;
    }
    // The request only lowers the level: "avx512" on a detected Avx2 stays Avx2, while "plain"
    // gives Plain.
    return wanted < detected ? wanted : detected;
}

}  // namespace quillon
