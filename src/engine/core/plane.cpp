#include "engine/core/plane.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "engine/core/split_kernels.h"

namespace quillon {
namespace {

void SplitRgbPlain(const uint8_t* rgb, size_t n, uint8_t* r, uint8_t* g, uint8_t* b) {
    for (size_t i = 0; i < n; ++i) {
        r[i] = rgb[3 * i];
        g[i] = rgb[3 * i + 1];
        b[i] = rgb[3 * i + 2];
    }
}

void SplitXrgbPlain(const uint32_t* px, size_t n, uint8_t* r, uint8_t* g, uint8_t* b) {
    for (size_t i = 0; i < n; ++i) {
        r[i] = uint8_t(px[i] >> 16);
        g[i] = uint8_t(px[i] >> 8);
        b[i] = uint8_t(px[i]);
    }
}

constexpr const SplitKernels* kSplitByLevel[kCpuLevelCount] = {
#if defined(QUILLON_X86_LEVELS)
    &kSplitPlain, &kSplitSse2, &kSplitAvx2, nullptr, nullptr};
#else
    &kSplitPlain, nullptr, nullptr, nullptr, nullptr};
#endif

}  // namespace

constinit const SplitKernels kSplitPlain = {SplitRgbPlain, SplitXrgbPlain};

void SplitRgbPixels(CpuLevel level, const uint8_t* rgb, size_t n, uint8_t* r, uint8_t* g, uint8_t* b) {
    KernelsAt(level, kSplitByLevel).rgb(rgb, n, r, g, b);
}

void SplitXrgbPixels(CpuLevel level, const uint32_t* px, size_t n, uint8_t* r, uint8_t* g, uint8_t* b) {
    KernelsAt(level, kSplitByLevel).xrgb(px, n, r, g, b);
}

}  // namespace quillon

namespace quillon {

// A memory file: the shared original of frozen planes and their views.
struct SharedBytes {
    int fd = -1;
    size_t length = 0;
    // The mapping it was written through, kept while it is shared: its pages
    // stay counted in the process's resident memory, where they belong.
    void* written = nullptr;
    ~SharedBytes() {
        if (written) ::munmap(written, length);
        if (fd >= 0) ::close(fd);
    }
};

namespace {

size_t PageSize() { return size_t(::sysconf(_SC_PAGESIZE)); }

size_t PageRounded(size_t n) {
    const size_t page = PageSize();
    return (n + page - 1) / page * page;
}

// Brings in, writable, the pages of [begin, end): only those wholly inside
// it (inward) or all it touches. Older systems refuse the advice; the
// pages then come a fault at a time.
void PopulatePages(uint8_t* begin, uint8_t* end, bool inward) {
#ifdef MADV_POPULATE_WRITE
    const uintptr_t page = PageSize();
    const uintptr_t b = reinterpret_cast<uintptr_t>(begin), e = reinterpret_cast<uintptr_t>(end);
    const uintptr_t from = (inward ? b + page - 1 : b) / page * page;
    const uintptr_t to = (inward ? e : e + page - 1) / page * page;
    if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
#else
    (void)begin;
    (void)end;
    (void)inward;
#endif
}

uint8_t* MapView(const SharedBytes& shared, int flags) {
    void* p = ::mmap(nullptr, shared.length, PROT_READ | PROT_WRITE, flags, shared.fd, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}

}  // namespace

void Plane::SetSize(int32_t width, int32_t height) {
    width_ = width > 0 && height > 0 ? width : 0;
    height_ = width > 0 && height > 0 ? height : 0;
    size_ = static_cast<size_t>(width_) * static_cast<size_t>(height_);
}

void Plane::Allocate(bool zeroed, bool resident) {
    if (size_ == 0) return;
    // calloc hands large blocks over as fresh pages, already zero.
    bytes_ = static_cast<uint8_t*>(zeroed ? std::calloc(size_, 1) : std::malloc(size_));
    if (!bytes_) {
        SetSize(0, 0);
        throw std::bad_alloc();
    }
    capacity_ = size_;
    // Bytes about to be written whole (an undo record, a copy): their pages
    // in one call rather than a fault each.
    if (!zeroed && resident) MakeResident();
}

template <typename F>
void Plane::ForEachNewPageRun(size_t from, size_t to, F&& f) {
    if (!SharesPages() || !bytes_) return;
    to = std::min(to, size_);
    if (from >= to) return;
    const size_t page = PageSize();
    const size_t first = from / page, last = (to - 1) / page;
    if (owned_.empty()) owned_.assign(shared_->length / page / 64 + 1, 0);
    auto has = [this](size_t p) { return (owned_[p >> 6] >> (p & 63)) & 1; };
    for (size_t p = first; p <= last;) {
        if (has(p)) {
            ++p;
            continue;
        }
        size_t end = p;
        while (end + 1 <= last && !has(end + 1)) ++end;
        for (size_t q = p; q <= end; ++q) owned_[q >> 6] |= uint64_t(1) << (q & 63);
        f(p, end);
        p = end + 1;
    }
}

void Plane::GivePages(size_t first, size_t last) {
    const size_t page = PageSize();
    if (given_.empty()) given_.assign(shared_->length / page / 64 + 1, 0);
    for (size_t q = first; q <= last; ++q) given_[q >> 6] |= uint64_t(1) << (q & 63);
    if (first == last) {
        // A single page by adding 0 to one of its bytes: a write, so one
        // fault copies the page, and that costs less than a call into the
        // system.
        __atomic_fetch_add(bytes_ + first * page, uint8_t(0), __ATOMIC_RELAXED);
        return;
    }
    PopulatePages(bytes_ + first * page, bytes_ + std::min((last + 1) * page, size_), false);
}

bool Plane::PagesGiven(size_t from, size_t to) const {
    if (!SharesPages() || !bytes_) return true;
    to = std::min(to, size_);
    if (from >= to) return true;
    if (given_.empty()) return false;
    const size_t page = PageSize();
    for (size_t p = from / page; p <= (to - 1) / page; ++p)
        if (!((given_[p >> 6] >> (p & 63)) & 1)) return false;
    return true;
}

void Plane::OwnPages(size_t from, size_t to) {
    ForEachNewPageRun(from, to, [this](size_t first, size_t last) { GivePages(first, last); });
}

void Plane::OwnPagesLater(size_t from, size_t to) {
    ForEachNewPageRun(from, to, [this](size_t first, size_t last) {
        for (size_t p = first; p <= last; ++p) noted_.push_back(p);
    });
}

size_t Plane::OwnNotedPages(size_t most) {
    if (!SharesPages() || !bytes_) noted_.clear();
    const size_t n = std::min(most, noted_.size());
    for (size_t i = 0; i < n;) {
        size_t j = i;
        while (j + 1 < n && noted_[j + 1] == noted_[j] + 1) ++j;
        GivePages(noted_[i], noted_[j]);
        i = j + 1;
    }
    noted_.erase(noted_.begin(), noted_.begin() + ptrdiff_t(n));
    return noted_.size();
}

void Plane::MakeResident() {
    // A heap block may share its first and last pages with other blocks:
    // only the pages wholly inside it.
    if (!shared_ && size_ >= (size_t(1) << 20)) PopulatePages(bytes_, bytes_ + size_, true);
}

void Plane::PrepareForWriting(size_t from, size_t to) {
    to = std::min(to, capacity_);
    if (shared_ || !bytes_ || from >= to) return;
    PopulatePages(bytes_ + from, bytes_ + to, false);
    volatile uint8_t* bytes = bytes_;
    const size_t page = PageSize();
    for (size_t at = from; at < to; at += page) bytes[at] = 0;
}

Plane::Plane(int32_t width, int32_t height, uint8_t fill) {
    SetSize(width, height);
    Allocate(fill == 0);
    if (fill != 0) std::memset(bytes_, fill, size_);
}

Plane::Plane(int32_t width, int32_t height, Uninitialised) {
    SetSize(width, height);
    Allocate(false);
}

Plane::Plane(int32_t width, int32_t height, Reserved) {
    SetSize(width, height);
    Allocate(false, false);
}

Plane::Plane(int32_t width, int32_t height, Shareable) {
    SetSize(width, height);
    if (size_ == 0) return;
    auto shared = std::make_shared<SharedBytes>();
    shared->length = PageRounded(size_);
    shared->fd = ::memfd_create("quillon-plane", MFD_CLOEXEC);
    // The file's pages made in one call, which with the mapping's below
    // costs a fifth less than the mapping making them. A file the system
    // has no memory for is not used (its first write would end the
    // program); one it cannot make this way gets them as they are mapped.
    auto room = [&] {
        if (::fallocate(shared->fd, 0, 0, off_t(shared->length)) == 0) return true;
        return errno == EOPNOTSUPP || errno == ENOSYS;
    };
    if (shared->fd >= 0 && ::ftruncate(shared->fd, off_t(shared->length)) == 0 && room())
        bytes_ = MapView(*shared, MAP_SHARED);
    if (bytes_) {
        // Written whole right away: all pages in one call rather than a
        // fault per page.
        PopulatePages(bytes_, bytes_ + shared->length, false);
        shared_ = std::move(shared);
        writer_ = true;
    } else {
        // No memory file here: an ordinary plane, copied whole.
        Allocate(false);
    }
}

void Plane::CopyFrom(const Plane& other) {
    SetSize(other.width_, other.height_);
    if (other.shared_ && other.pristine_) {
        bytes_ = MapView(*other.shared_, MAP_PRIVATE);
        if (bytes_) {
            shared_ = other.shared_;
            pristine_ = true;
            return;
        }
    }
    Allocate(false);
    if (size_) std::memcpy(bytes_, other.bytes_, size_);
}

Plane::Plane(const Plane& other) { CopyFrom(other); }

Plane::Plane(Plane&& other) noexcept
    : width_(other.width_), height_(other.height_), bytes_(other.bytes_), size_(other.size_),
      capacity_(other.capacity_), shared_(std::move(other.shared_)), writer_(other.writer_),
      pristine_(other.pristine_), owned_(std::move(other.owned_)), noted_(std::move(other.noted_)),
      given_(std::move(other.given_)) {
    other.owned_.clear();
    other.given_.clear();
    other.noted_.clear();
    other.bytes_ = nullptr;
    other.SetSize(0, 0);
    other.capacity_ = 0;
    other.writer_ = other.pristine_ = false;
}

void Plane::Assign(const Plane& other, bool mayShare) {
    if (this == &other) return;
    if (mayShare && other.shared_ && other.pristine_) {
        Plane copy(other);
        *this = std::move(copy);
        return;
    }
    // Heap memory of its own that is large enough takes the bytes in place.
    if (shared_ || capacity_ < other.size_) {
        Release();
        SetSize(other.width_, other.height_);
        Allocate(false);
    } else {
        SetSize(other.width_, other.height_);
    }
    if (size_) std::memcpy(bytes_, other.bytes_, size_);
}

Plane& Plane::operator=(const Plane& other) {
    Assign(other, true);
    return *this;
}

void Plane::CopyPrivately(const Plane& other) {
#ifdef MADV_POPULATE_WRITE
    // A view of a frozen plane with every page copied at once by the system.
    if (other.shared_ && other.pristine_ && (shared_ || capacity_ < other.size_)) {
        Plane view(other);
        if (view.shared_ && ::madvise(view.bytes_, view.shared_->length, MADV_POPULATE_WRITE) == 0) {
            view.pristine_ = false;
            *this = std::move(view);
            return;
        }
    }
#endif
    Assign(other, false);
}

Plane& Plane::operator=(Plane&& other) noexcept {
    if (this == &other) return *this;
    Release();
    width_ = other.width_;
    height_ = other.height_;
    bytes_ = other.bytes_;
    size_ = other.size_;
    capacity_ = other.capacity_;
    shared_ = std::move(other.shared_);
    writer_ = other.writer_;
    pristine_ = other.pristine_;
    owned_ = std::move(other.owned_);
    given_ = std::move(other.given_);
    noted_ = std::move(other.noted_);
    other.owned_.clear();
    other.given_.clear();
    other.noted_.clear();
    other.bytes_ = nullptr;
    other.SetSize(0, 0);
    other.capacity_ = 0;
    other.writer_ = other.pristine_ = false;
    return *this;
}

Plane::~Plane() { Release(); }

void Plane::Release() {
    if (shared_) {
        if (bytes_) ::munmap(bytes_, shared_->length);
        shared_.reset();
    } else {
        std::free(bytes_);
    }
    bytes_ = nullptr;
    capacity_ = 0;
    writer_ = pristine_ = false;
    owned_.clear();
    given_.clear();
    noted_.clear();
}

void Plane::Freeze() {
    if (!writer_) return;
    // A private view of what was written replaces the writing one; should
    // the system refuse, the plane stays as it is and is copied whole.
    uint8_t* view = MapView(*shared_, MAP_PRIVATE);
    if (!view) return;
    shared_->written = bytes_;
    bytes_ = view;
    writer_ = false;
    pristine_ = true;
}

void Plane::Reshape(int32_t width, int32_t height) {
    const size_t want = width > 0 && height > 0 ? size_t(width) * size_t(height) : 0;
    if (shared_ || want > capacity_) {
        Release();
        SetSize(width, height);
        Allocate(false);
        return;
    }
    SetSize(width, height);
}

void Plane::fill(uint8_t v) {
    pristine_ = false;
    if (size_) std::memset(bytes_, v, size_);
}

bool operator==(const Plane& a, const Plane& b) {
    return a.width_ == b.width_ && a.height_ == b.height_ && (a.size_ == 0 || std::memcmp(a.bytes_, b.bytes_, a.size_) == 0);
}

}  // namespace quillon
