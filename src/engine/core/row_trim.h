// Narrowing a run of a byte row to the bytes that matter.
#pragma once

#include <cstdint>
#include <cstring>

namespace quillon {

// Narrows [x0, x1] of a row to its first and last byte other than `v`;
// x0 > x1 if none. Eight bytes at a time: in a word XORed with v in every
// byte, the first such byte is where the lowest set bit is.
inline void TrimBytesEqualTo(const uint8_t* row, uint8_t v, int32_t& x0, int32_t& x1) {
    const uint64_t all = uint64_t(v) * 0x0101010101010101ull;
    auto other = [row, all](int32_t x) {
        uint64_t w;
        std::memcpy(&w, row + x, 8);
        return w ^ all;
    };
    for (;;) {
        if (x0 + 8 > x1 + 1) {
            while (x0 <= x1 && row[x0] == v) ++x0;
            break;
        }
        if (const uint64_t u = other(x0)) {
            x0 += __builtin_ctzll(u) >> 3;
            break;
        }
        x0 += 8;
    }
    for (;;) {
        if (x1 - 8 < x0 - 1) {
            while (x1 >= x0 && row[x1] == v) --x1;
            break;
        }
        if (const uint64_t u = other(x1 - 7)) {
            x1 -= __builtin_clzll(u) >> 3;
            break;
        }
        x1 -= 8;
    }
}

}  // namespace quillon
