/*
 * Pure pixel helpers for the GIMP host: they split interleaved 8-bit pixels into planes, decide
 * per pixel what a send does, and build the bytes written. PlanSend compares the sent planes with
 * the base planes, and the layer's bytes as taken with its bytes now, to mark each pixel Kept,
 * Unselected, Conflict or Written. SettleConflicts may then turn conflicts into writes.
 * WrittenColours, PutWritten and WrittenBox all walk the Written pixels in the same row-major
 * order, so the i-th written colour lines up with the i-th Written fate.
 */
#include "host/gimp/gimp_pixels.h"

#include <algorithm>
#include <cstring>

namespace quillon {
namespace {

// A sum of three has no exact halves: (s + 1) div 3 is the nearest mean.
uint8_t GreyOf(unsigned r, unsigned g, unsigned b) { return uint8_t((r + g + b + 1) / 3); }

}  // namespace

Plane ChannelOf(const uint8_t* pixels, int32_t width, int32_t height, int components, int channel) {
    Plane plane(width, height);
    // With one or two components all three planes read component 0, so r, g and b come out equal.
    const bool grey = components <= 2;
    const int offset = grey ? 0 : channel;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = pixels + size_t(y) * size_t(width) * size_t(components) + size_t(offset);
        uint8_t* dst = plane.row(y);
        for (int32_t x = 0; x < width; ++x) dst[x] = src[size_t(x) * size_t(components)];
    }
    return plane;
}

void PutColour(const Plane& r, const Plane& g, const Plane& b, uint8_t* pixels, int components) {
    const bool grey = components <= 2;
    uint8_t* p = pixels;
    for (int32_t y = 0; y < r.height(); ++y)
        for (int32_t x = 0; x < r.width(); ++x, p += components) {
            if (grey) {
                p[0] = GreyOf(r(x, y), g(x, y), b(x, y));
            } else {
                p[0] = r(x, y);
                p[1] = g(x, y);
                p[2] = b(x, y);
            }
        }
}

SendPlan PlanSend(const Plane& baseR, const Plane& baseG, const Plane& baseB, const Plane& r, const Plane& g,
                  const Plane& b, bool grey, const uint8_t* taken, const uint8_t* now, int bpp, const float* mask) {
    SendPlan plan;
    const int32_t w = r.width(), h = r.height();
    plan.fate.assign(size_t(w) * size_t(h), SendPlan::Kept);
    size_t i = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x, ++i) {
            // For a grey layer a colour change counts as painting only if its grey mean changes:
            // (10,20,30) and (30,20,10) both give (60+1)/3 = 20, so that change is not painted.
            const bool painted = grey ? GreyOf(r(x, y), g(x, y), b(x, y)) != GreyOf(baseR(x, y), baseG(x, y), baseB(x, y))
                                      : r(x, y) != baseR(x, y) || g(x, y) != baseG(x, y) || b(x, y) != baseB(x, y);
            if (!painted) continue;
            // The negated test also treats a NaN coverage as unselected; any positive coverage,
            // even a feathered edge, lets the pixel go on.
            if (mask && !(mask[i] > 0.0f)) {
                plan.fate[i] = SendPlan::Unselected;
            } else if (!taken || std::memcmp(taken + i * size_t(bpp), now + i * size_t(bpp), size_t(bpp)) != 0) {
                plan.fate[i] = SendPlan::Conflict;
                ++plan.conflicts;
            } else {
                plan.fate[i] = SendPlan::Written;
                ++plan.written;
            }
        }
    return plan;
}

void SettleConflicts(SendPlan& plan, bool overwrite) {
    // Declining leaves the conflicts marked; AdvanceBase still moves the base for them.
    if (!overwrite) return;
    for (uint8_t& f : plan.fate)
        if (f == SendPlan::Conflict) f = SendPlan::Written;
    plan.written += plan.conflicts;
    plan.conflicts = 0;
}

std::vector<uint8_t> WrittenColours(const SendPlan& plan, const Plane& r, const Plane& g, const Plane& b,
                                    int components) {
    std::vector<uint8_t> out(size_t(plan.written) * size_t(components));
    const bool grey = components <= 2, alpha = components == 2 || components == 4;
    uint8_t* p = out.data();
    const int32_t w = r.width();
    for (size_t i = 0; i < plan.fate.size(); ++i) {
        if (plan.fate[i] != SendPlan::Written) continue;
        const int32_t x = int32_t(i % size_t(w)), y = int32_t(i / size_t(w));
        if (grey) {
            *p++ = GreyOf(r(x, y), g(x, y), b(x, y));
        } else {
            *p++ = r(x, y);
            *p++ = g(x, y);
            *p++ = b(x, y);
        }
        // This alpha only fills the slot so each pixel converts as a whole; PutWritten does not
        // copy it.
        if (alpha) *p++ = 255;
    }
    return out;
}

WrittenArea WrittenBox(const SendPlan& plan, int32_t width) {
    // Rows are visited in order, so the first written pixel gives the top row and the last gives
    // the bottom. For example, width 10 with writes at i = 13 and 31, that is (3,1) and (1,3),
    // gives the box x 1, y 1, 3 by 3.
    int32_t x0 = width, y0 = 0, x1 = -1, y1 = -1;
    bool any = false;
    for (size_t i = 0; i < plan.fate.size(); ++i) {
        if (plan.fate[i] != SendPlan::Written) continue;
        const int32_t x = int32_t(i % size_t(width)), y = int32_t(i / size_t(width));
        if (!any) y0 = y;
        any = true;
        x0 = std::min(x0, x);
        x1 = std::max(x1, x);
        y1 = y;
    }
    return any ? WrittenArea{x0, y0, x1 - x0 + 1, y1 - y0 + 1} : WrittenArea{};
}

void PutWritten(const SendPlan& plan, const uint8_t* converted, uint8_t* layer, int bpp, int alphaBytes) {
    // Only the colour bytes are copied, so the layer's alpha stays bit for bit; `converted` still
    // advances a whole pixel each time.
    const size_t colour = size_t(bpp - alphaBytes);
    for (size_t i = 0; i < plan.fate.size(); ++i) {
        if (plan.fate[i] != SendPlan::Written) continue;
        std::memcpy(layer + i * size_t(bpp), converted, colour);
        converted += bpp;
    }
}

void AdvanceBase(const SendPlan& plan, const Plane& r, const Plane& g, const Plane& b, Plane& baseR, Plane& baseG,
                 Plane& baseB) {
    const int32_t w = r.width();
    for (size_t i = 0; i < plan.fate.size(); ++i) {
        if (plan.fate[i] != SendPlan::Written && plan.fate[i] != SendPlan::Conflict) continue;
        const int32_t x = int32_t(i % size_t(w)), y = int32_t(i / size_t(w));
        baseR(x, y) = r(x, y);
        baseG(x, y) = g(x, y);
        baseB(x, y) = b(x, y);
    }
}

Plane PatternToGrey(const uint8_t* bytes, int32_t width, int32_t height, int bpp) {
    Plane paper(width, height);
    const bool alpha = bpp == 2 || bpp == 4;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t* p = bytes + (size_t(y) * size_t(width) + size_t(x)) * size_t(bpp);
            // The weights 11, 16 and 5 sum to 32. Alpha composites the pattern over white: v = 0
            // at a = 128 gives (255·127 + 127) / 255 = 127, and a = 0 gives 255.
            unsigned v = bpp >= 3 ? (p[0] * 11u + p[1] * 16u + p[2] * 5u) / 32u : p[0];
            if (alpha) {
                const unsigned a = p[bpp - 1];
                v = (v * a + 255u * (255u - a) + 127u) / 255u;
            }
            paper(x, y) = uint8_t(v);
        }
    return paper;
}

}  // namespace quillon
