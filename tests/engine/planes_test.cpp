#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "state/plane.h"

namespace quillon {
namespace {

// Every length around the 16-pixel steps, and the pixels shifted by one
// byte so that no load is aligned.
TEST(SplitPixels, EveryLengthGivesEachColourInOrder) {
    std::mt19937 random(7);
    for (size_t n = 0; n <= 50; ++n) {
        std::vector<uint8_t> rgb(3 * n + 1);
        std::vector<uint32_t> xrgb(n + 1);
        for (uint8_t& v : rgb) v = uint8_t(random());
        for (uint32_t& v : xrgb) v = uint32_t(random());
        std::vector<uint8_t> r(n + 1), g(n + 1), b(n + 1);
        SplitRgbPixels(rgb.data() + 1, n, r.data() + 1, g.data() + 1, b.data() + 1);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(r[i + 1], rgb[1 + 3 * i]) << n << " " << i;
            ASSERT_EQ(g[i + 1], rgb[2 + 3 * i]) << n << " " << i;
            ASSERT_EQ(b[i + 1], rgb[3 + 3 * i]) << n << " " << i;
        }
        SplitXrgbPixels(xrgb.data() + 1, n, r.data(), g.data(), b.data());
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(r[i], uint8_t(xrgb[i + 1] >> 16)) << n << " " << i;
            ASSERT_EQ(g[i], uint8_t(xrgb[i + 1] >> 8)) << n << " " << i;
            ASSERT_EQ(b[i], uint8_t(xrgb[i + 1])) << n << " " << i;
        }
    }
}

}  // namespace
}  // namespace quillon
