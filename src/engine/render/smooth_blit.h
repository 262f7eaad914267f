// The zoomed blit into the display surface.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cpu.h"
#include "engine/render/blit_kernels.h"

namespace quillon {

class BandWorkers;  // core/band_workers.h

// The blit's loops at a processor level (each entry from the highest level
// up to it that has one; see KernelsAt in core/cpu.h).
BlitKernels BlitKernelsAt(CpuLevel level);

// What the blit keeps between redraws: the loops of the processor level its
// owner chose, and the taps, plans and rows it made for the last view (the
// next redraw of that view asks for the same again). One per surface: two
// surfaces, or two threads with one each, share nothing.
//
// A large blit's rows may be split among `threads` threads (the caller's
// one of them), each with plans of its own; the bytes written are the same
// as one thread's.
class BlitScratch {
public:
    explicit BlitScratch(CpuLevel level, int threads = 1);
    ~BlitScratch();
    BlitScratch(BlitScratch&&) noexcept;
    BlitScratch& operator=(BlitScratch&&) noexcept;

    CpuLevel level() const { return level_; }
    int threads() const { return threads_; }

    struct Parts;  // smooth_blit.cpp's
    // The parts of worker w (0 the caller, then the helpers), made when
    // first asked for.
    Parts& parts(int worker = 0);
    // The helper threads, started when first asked for; fewer than
    // threads() - 1 when the system refuses some.
    BandWorkers& workers();
    bool HasWorkers() const { return workers_ != nullptr; }
    // After a split that held-up helpers made little or no quicker than the
    // caller alone, the next kSplitsSkipped blits that would split run on
    // the caller alone: whether this one does (counting it), and how the
    // last split went (false lets the next one split).
    static constexpr int kSplitsSkipped = 8;
    bool SkipSplit();
    void SplitWent(bool heldUp);

private:
    CpuLevel level_;
    int threads_;
    int skipSplits_ = 0;
    std::vector<std::unique_ptr<Parts>> parts_;
    std::unique_ptr<BandWorkers> workers_;
};

// How many threads a redraw may use on this machine: its processors, up to
// four (past that the memory, not the arithmetic, sets the pace).
int MachineBlitThreads();

// Renders the image rectangle [x1, x2) x [y1, y2) of three byte planes
// (planeWidth bytes a row, planeHeight rows) scaled by zoom into a 32-bit
// BGRX surface view of `columns` x `rows` pixels, rows rowLength pixels
// apart. The view shows the zoomed image from zoomed pixel (originX, originY)
// on: zoomed pixel (X, Y) lies at view pixel (X - originX, Y - originY).
// Zoomed pixels from column floor(x1 * zoom) to floor(x2 * zoom) - 1 and rows
// floor(y1 * zoom) to floor(y2 * zoom) - 1, within the zoomed image's
// zw x zh, are written where they fall in the view; nothing outside it is
// touched. At zoom 1 pixels are copied; enlarged pixels stay crisp with a
// one-pixel soft edge; reduced views average the covered area. Returns the
// number of pixels written. Every level's loops write the same bytes.
int32_t q_smoothblit(BlitScratch& scratch, const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB,
                     uint8_t* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t planeWidth, int32_t planeHeight, int32_t zw, int32_t zh,
                     int32_t rowLength, int32_t columns, int32_t rows, int64_t originX, int64_t originY,
                     float zoom);

// The same for a surface that holds the whole zoomed image: zh rows, origin 0.
int32_t q_smoothblit(BlitScratch& scratch, const uint8_t* planeR, const uint8_t* planeG, const uint8_t* planeB,
                     uint8_t* surface, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                     int32_t planeWidth, int32_t planeHeight, int32_t zw, int32_t zh,
                     int32_t rowLength, float zoom);

}  // namespace quillon
