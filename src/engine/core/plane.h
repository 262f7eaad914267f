// Byte planes and tables: 2-D and 3-D arrays of unsigned bytes indexed with
// the first index varying fastest in memory.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/cpu.h"

namespace quillon {

// The memory of a plane that other planes share page by page (see Plane).
struct SharedBytes;

// A 2-D byte array indexed (x, y), x fastest, so an image row is contiguous.
// Every access goes through the array's own width and height, never through
// the image size kept elsewhere.
//
// Copying a plane copies its bytes, with one exception that nobody can see:
// a plane made Shareable, written whole and then frozen gives copies that
// share its memory page by page, each page copied only when one side first
// writes it. A copy taken after any write access is an ordinary copy.
class Plane {
public:
    struct Uninitialised {};
    struct Shareable {};
    struct Reserved {};

    Plane() = default;
    // Zero-filled planes take fresh zero pages from the system: nothing is
    // written until the plane is.
    Plane(int32_t width, int32_t height, uint8_t fill = 0);
    // A plane whose bytes the caller writes whole before reading any.
    Plane(int32_t width, int32_t height, Uninitialised);
    // The same, in memory that copies can share once the plane is frozen.
    Plane(int32_t width, int32_t height, Shareable);
    // The same, its pages coming only as they are first written: room that
    // may go mostly unused costs nothing until it is used.
    Plane(int32_t width, int32_t height, Reserved);
    Plane(const Plane& other);
    Plane(Plane&& other) noexcept;
    Plane& operator=(const Plane& other);
    Plane& operator=(Plane&& other) noexcept;
    ~Plane();

    // For a copy that still shares pages (see Freeze): gives bytes
    // [from, to) pages of its own now, as a first write would one at a
    // time. The bytes stay as they are. Nothing for other planes. A page
    // given once is not asked for again, so a few bytes at a time cost
    // only a look at what the plane has.
    void OwnPages(size_t from, size_t to);
    // The same, later: the pages are noted, and OwnNotedPages gives them a
    // few at a time. For pages written only at a later step, so that one
    // step does not pay for them all. Noting is cheap, and a page noted or
    // given once is not noted again.
    void OwnPagesLater(size_t from, size_t to);
    // Gives up to `most` of the noted pages, the oldest first; returns how
    // many stay noted.
    size_t OwnNotedPages(size_t most);
    // Drops the noted pages: their first write gives them.
    void ForgetNotedPages() { noted_.clear(); }
    size_t NotedPages() const { return noted_.size(); }
    // Whether it is a view that may still share pages (OwnPages has work).
    bool SharesPages() const { return shared_ && !writer_; }
    // Whether bytes [from, to) lie on pages of its own that OwnPages or
    // OwnNotedPages gave (always, for a plane that shares none). Reading a
    // page not given yet would map the pages around it as well.
    bool PagesGiven(size_t from, size_t to) const;

    // Brings a large plane's pages into memory in one call (no fault a page
    // as they are first written); zero pages stay zero. For a plane that
    // will be written a little at a time all over.
    void MakeResident();
    // The pages of bytes [from, to) of a heap plane brought in and written
    // once (their bytes then undefined), so that the next writes there find
    // them ready: one call for the range, then a write a page, which costs
    // less than a fault a page where the first write to a page is slow.
    void PrepareForWriting(size_t from, size_t to);

    // A copy in memory of its own, never shared: for planes written a little
    // at a time from here on, which should not fault in a page at each step.
    void CopyPrivately(const Plane& other);

    // For a Shareable plane written whole: from here on, copies share its
    // pages until they or it write. Holds no pointer to the bytes across
    // this call (they may move). Does nothing to other planes.
    void Freeze();

    // Gives the plane a new size, keeping its memory when it is large
    // enough; the bytes are left as they are, for the caller to write whole.
    void Reshape(int32_t width, int32_t height);
    size_t capacity() const { return capacity_; }

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    bool empty() const { return size_ == 0; }
    bool contains(int64_t x, int64_t y) const {
        return x >= 0 && y >= 0 && x < width_ && y < height_;
    }

    // Every write access marks the plane as written, so that no later copy
    // shares pages with it.
    uint8_t& operator()(int32_t x, int32_t y) { pristine_ = false; return bytes_[index(x, y)]; }
    uint8_t operator()(int32_t x, int32_t y) const { return bytes_[index(x, y)]; }

    uint8_t* data() { pristine_ = false; return bytes_; }
    const uint8_t* data() const { return bytes_; }
    uint8_t* row(int32_t y) { pristine_ = false; return bytes_ + index(0, y); }
    const uint8_t* row(int32_t y) const { return bytes_ + index(0, y); }

    void fill(uint8_t v);

    friend bool operator==(const Plane& a, const Plane& b);

private:
    size_t index(int32_t x, int32_t y) const {
        return static_cast<size_t>(y) * static_cast<size_t>(width_) + static_cast<size_t>(x);
    }
    void SetSize(int32_t width, int32_t height);
    void Allocate(bool zeroed, bool resident = true);
    void CopyFrom(const Plane& other);
    void Assign(const Plane& other, bool mayShare);
    void Release();

    int32_t width_ = 0;
    int32_t height_ = 0;
    uint8_t* bytes_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;  // of heap memory; 0 for shared memory
    // Set while bytes_ maps shared memory: written through (writer_), or a
    // private copy-on-write view of it.
    std::shared_ptr<SharedBytes> shared_;
    bool writer_ = false;
    bool pristine_ = false;  // a view not written since it was mapped
    // For a copy-on-write view: a bit per page OwnPages has given or noted,
    // and the pages noted and not given yet, oldest first.
    std::vector<uint64_t> owned_;
    std::vector<size_t> noted_;
    std::vector<uint64_t> given_;  // a bit per page given (not only noted)
    // Calls f(first, last) for each run of pages of bytes [from, to) not
    // yet given or noted, and counts them as such.
    template <typename F>
    void ForEachNewPageRun(size_t from, size_t to, F&& f);
    void GivePages(size_t first, size_t last);
};

// Splits n interleaved pixels into three plane rows in one pass: RGB as a
// PNG row stores them (three bytes each), or 32-bit 0xffRRGGBB pixels as
// Qt's RGB32 holds them. With the loops of the processor level given.
void SplitRgbPixels(CpuLevel level, const uint8_t* rgb, size_t n, uint8_t* r, uint8_t* g, uint8_t* b);
void SplitXrgbPixels(CpuLevel level, const uint32_t* px, size_t n, uint8_t* r, uint8_t* g, uint8_t* b);

// Whether a picture's planes are read into Shareable memory. Sharing saves
// copying the picture whole at startup, but each page is then copied the
// first time it is painted, a stroke at a time. That pays where a session
// paints a small part of the picture, as with large ones; a smaller
// picture (below 16 Mi pixels) is copied at once, so that its strokes never
// wait on page copies.
inline bool WorthSharing(int32_t width, int32_t height) {
    return int64_t(width) * int64_t(height) >= (int64_t(1) << 24);
}

// A 3-D byte array indexed (a, b, c), a fastest.
class ByteCube {
public:
    ByteCube() = default;
    ByteCube(int32_t n0, int32_t n1, int32_t n2)
        : n0_(n0), n1_(n1), n2_(n2),
          bytes_(static_cast<size_t>(n0) * static_cast<size_t>(n1) * static_cast<size_t>(n2), 0) {}

    int32_t extent(int dim) const { return dim == 0 ? n0_ : dim == 1 ? n1_ : n2_; }
    bool empty() const { return bytes_.empty(); }

    uint8_t& operator()(int32_t a, int32_t b, int32_t c) { return bytes_[index(a, b, c)]; }
    uint8_t operator()(int32_t a, int32_t b, int32_t c) const { return bytes_[index(a, b, c)]; }
    // The n0-long run at (0, b, c): one blend plane column for a fixed image value.
    const uint8_t* run(int32_t b, int32_t c) const { return bytes_.data() + index(0, b, c); }

private:
    size_t index(int32_t a, int32_t b, int32_t c) const {
        return (static_cast<size_t>(c) * static_cast<size_t>(n1_) + static_cast<size_t>(b)) *
                   static_cast<size_t>(n0_) +
               static_cast<size_t>(a);
    }

    int32_t n0_ = 0, n1_ = 0, n2_ = 0;
    std::vector<uint8_t> bytes_;
};

}  // namespace quillon
