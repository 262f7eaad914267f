/*
 * Fills the brush's lookup tables: CurveTable, two 256-entry tone curves indexed (level, curve),
 * and BlendTable, a 256 x 256 x 10 cube of blend results indexed (p, image value i, slot). Each
 * builder assigns its table anew, so either may run again, and neither depends on the other.
 */
#include "engine/brush/tables.h"

#include <algorithm>
#include <cmath>

#include "engine/core/numeric.h"

namespace quillon {
namespace {

// Curve 1 rises steeply to 250 near level 55, then falls slowly to 82, so a
// fully covered pixel ends up lighter than its half-covered rim (the "ink" look).
constexpr uint8_t kCurve1[256] = {
    0,   5,   9,   14,  19,  24,  28,  33,  38,  42,  47,  52,  57,  61,  66,  71,
    76,  80,  85,  90,  94,  99,  104, 109, 113, 118, 123, 128, 132, 137, 142, 146,
    151, 156, 161, 165, 170, 175, 179, 184, 189, 194, 198, 203, 208, 212, 217, 222,
    227, 231, 236, 241, 245, 248, 250, 250, 250, 249, 247, 245, 243, 241, 239, 238,
    236, 234, 232, 230, 228, 226, 224, 222, 220, 218, 216, 214, 212, 210, 208, 207,
    205, 203, 201, 199, 197, 195, 193, 192, 190, 189, 188, 186, 185, 184, 183, 182,
    181, 180, 178, 177, 176, 175, 174, 173, 172, 170, 169, 168, 167, 166, 165, 164,
    162, 161, 160, 159, 158, 157, 155, 154, 153, 152, 151, 150, 149, 147, 146, 145,
    144, 143, 142, 141, 139, 138, 137, 136, 135, 134, 133, 131, 130, 129, 128, 128,
    127, 127, 126, 126, 126, 125, 125, 124, 124, 124, 123, 123, 122, 122, 121, 121,
    121, 120, 120, 119, 119, 119, 118, 118, 117, 117, 117, 116, 116, 115, 115, 115,
    114, 114, 113, 113, 113, 112, 112, 111, 111, 110, 110, 110, 109, 109, 108, 108,
    108, 107, 107, 106, 106, 106, 105, 105, 104, 104, 104, 103, 103, 102, 102, 102,
    101, 101, 100, 100, 100, 99,  99,  98,  98,  97,  97,  97,  96,  96,  95,  95,
    95,  94,  94,  93,  93,  93,  92,  92,  91,  91,  91,  90,  90,  89,  89,  89,
    88,  88,  87,  87,  86,  86,  86,  85,  85,  84,  84,  84,  83,  83,  82,  82,
};

// Curve 2 rises about 2.13 a level to full strength at 125..130, then holds 254.
constexpr uint8_t kCurve2Head[144] = {
    0,   0,   2,   4,   6,   8,   11,  13,  15,  17,  19,  21,  23,  26,  28,  30,
    32,  34,  36,  38,  40,  42,  45,  47,  49,  51,  53,  55,  57,  60,  62,  64,
    66,  68,  70,  72,  74,  76,  79,  81,  83,  85,  87,  89,  91,  94,  96,  98,
    100, 102, 104, 106, 108, 110, 113, 115, 117, 119, 121, 123, 125, 128, 130, 132,
    134, 136, 138, 140, 142, 144, 147, 149, 151, 153, 155, 157, 159, 162, 164, 166,
    168, 170, 172, 174, 176, 178, 181, 183, 185, 187, 189, 191, 193, 196, 198, 200,
    202, 204, 206, 208, 210, 212, 215, 217, 219, 221, 223, 225, 227, 230, 232, 234,
    236, 238, 240, 242, 244, 246, 248, 249, 251, 252, 253, 254, 254, 255, 255, 255,
    255, 255, 255, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254,
};

}  // namespace

void BuildCurveTable(BrushSettings& st) {
    st.CurveTable = Plane(256, 2);
    for (int level = 0; level < 256; ++level) {
        st.CurveTable(level, 0) = kCurve1[level];
        // Levels 144..255 lie past the head and all read 254.
        st.CurveTable(level, 1) = level < 144 ? kCurve2Head[level] : 254;
    }
}

// Slots 0..9 hold Add, Subtract, Multiply, Divide, Screen, Greater than, Less than, And, Or and
// Xor in turn.
void BuildBlendTable(BrushSettings& st) {
    st.BlendTable = ByteCube(256, 256, 10);
    ByteCube& t = st.BlendTable;
    for (int i = 0; i < 256; ++i)
        for (int p = 0; p < 256; ++p) {
            // Saturates: i = 200 and p = 100 give 255 rather than wrapping to 44.
            t(p, i, 0) = uint8_t(std::min(i + p, 255));          // Add
            t(p, i, 1) = uint8_t(std::max(i - p, 0));            // Subtract
            // Truncates: i = p = 128 gives 16384 / 255 = 64.25, stored as 64.
            t(p, i, 2) = uint8_t((i * p) / 255);                 // Multiply
        }
    // Divide: the image value 0 column first, then the rest.
    for (int p = 0; p < 256; ++p) t(p, 0, 3) = 255;
    // An image value of 0 would divide by zero, so its column was set to 255 for every p, p = 0
    // included.
    for (int i = 1; i < 256; ++i)
        for (int p = 0; p < 256; ++p)
            t(p, i, 3) = uint8_t(nearest(std::min(255.0 * p / i, 255.0)));
    for (int i = 0; i < 256; ++i)
        for (int p = 0; p < 256; ++p) {
            // Equals p + i - p * i / 255, so it stays within 0..255: p = 100 and i = 128 give 100
            // + 77.8, rounded to 178.
            t(p, i, 4) = uint8_t(nearest((255.0 - p) * i / 255.0 + p));  // Screen
            t(p, i, 5) = uint8_t(std::max(p, i));                       // Greater than
            t(p, i, 6) = uint8_t(std::min(p, i));                       // Less than
            // Bitwise results of two bytes always fit in one byte.
            t(p, i, 7) = uint8_t(p & i);                                // And
            t(p, i, 8) = uint8_t(p | i);                                // Or
            t(p, i, 9) = uint8_t(p ^ i);                                // Xor
        }
}

}  // namespace quillon
