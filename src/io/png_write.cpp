/*
 * Encodes 8-bit RGB or RGBA pixels as a PNG. EncodePngRows asks a callback for each row and
 * filters it into one large buffer, with either a fixed filter or the cheapest of the five by
 * libpng's cost. It then compresses that buffer with libdeflate straight into the IDAT slot of the
 * output array and writes the signature, IHDR, the caller's chunks and IEND around it.
 * EncodeImagePng and EncodePlanesPng only supply row callbacks that repack pixels. EncodeQtLikePng
 * adds the resolution chunk Qt would write.
 */
#include "io/png_write.h"

#include <QColorSpace>

#include <libdeflate.h>
#include <sys/mman.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <vector>

namespace quillon {
namespace {

// Most significant byte first, as PNG stores every length, CRC and header integer: 300 becomes 00
// 00 01 2C.
void PutBigEndian(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24), p[1] = uint8_t(v >> 16), p[2] = uint8_t(v >> 8), p[3] = uint8_t(v);
}

// Writes a whole chunk at `p`; returns its size.
size_t PutChunk(uint8_t* p, const char* type, const uint8_t* data, size_t size) {
    PutBigEndian(p, uint32_t(size));
    std::memcpy(p + 4, type, 4);
    // libdeflate_crc32 gives its initial value for a null buffer: IEND has none.
    if (size > 0) std::memcpy(p + 8, data, size);
    // The CRC covers the type and the data but not the length, so it starts at p + 4.
    PutBigEndian(p + 8 + size, libdeflate_crc32(0, p + 4, 4 + size));
    // Four bytes of length, four of type and four of CRC around the data.
    return size + 12;
}

// A large buffer for one write: not cleared (every byte is written), in
// huge pages where the system gives them, its pages made at once rather
// than one fault at a time.
struct FreshMemory {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    explicit FreshMemory(size_t n) : size(n) {
        void* p = ::mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // On failure `bytes` stays null, which EncodePngRows checks; Release skips a null mapping.
        if (p == MAP_FAILED) return;
        bytes = static_cast<uint8_t*>(p);
#ifdef MADV_HUGEPAGE
        ::madvise(p, n, MADV_HUGEPAGE);
#endif
#ifdef MADV_POPULATE_WRITE
        ::madvise(p, n, MADV_POPULATE_WRITE);
#endif
    }
    // Called early by EncodePngRows once the data is compressed, so the filtered copy and the
    // output are not both held longer than needed; the destructor then finds `bytes` null and does
    // nothing.
    void Release() {
        if (bytes) ::munmap(bytes, size);
        bytes = nullptr;
    }
    ~FreshMemory() { Release(); }
    FreshMemory(const FreshMemory&) = delete;
    FreshMemory& operator=(const FreshMemory&) = delete;
};

// The cost libpng gives a filtered row: its bytes as signed values, summed
// by magnitude. Rows of small differences compress best.
// Written as a minimum so that the loops vectorise (128 costs 128 either way).
inline uint32_t Cost(uint8_t v) { return std::min<uint8_t>(v, uint8_t(-v)); }

// Each filter writes the filtered row into `out` and returns its cost.
// `prev` is the row above (zeros for the first), `bpp` bytes a pixel.
uint32_t FilterNone(const uint8_t* row, size_t n, uint8_t* out) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        out[i] = row[i];
        sum += Cost(row[i]);
    }
    return sum;
}

// The first bpp bytes have no left neighbour, taken as zero, so they pass unchanged; with bpp 3,
// out[3] = row[3] - row[0].
uint32_t FilterSub(const uint8_t* row, size_t n, int bpp, uint8_t* out) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size_t(bpp) && i < n; ++i) {
        out[i] = row[i];
        sum += Cost(out[i]);
    }
    for (size_t i = size_t(bpp); i < n; ++i) {
        out[i] = uint8_t(row[i] - row[i - bpp]);
        sum += Cost(out[i]);
    }
    return sum;
}

uint32_t FilterUp(const uint8_t* row, const uint8_t* prev, size_t n, uint8_t* out) {
    uint32_t sum = 0;
    for (size_t i = 0; i < n; ++i) {
        out[i] = uint8_t(row[i] - prev[i]);
        sum += Cost(out[i]);
    }
    return sum;
}

// Widening to unsigned keeps left + above from wrapping before the halving: 200 and 100 predict
// 150, not (300 mod 256) / 2.
uint32_t FilterAverage(const uint8_t* row, const uint8_t* prev, size_t n, int bpp, uint8_t* out) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size_t(bpp) && i < n; ++i) {
        out[i] = uint8_t(row[i] - (prev[i] >> 1));
        sum += Cost(out[i]);
    }
    for (size_t i = size_t(bpp); i < n; ++i) {
        out[i] = uint8_t(row[i] - ((unsigned(row[i - bpp]) + prev[i]) >> 1));
        sum += Cost(out[i]);
    }
    return sum;
}

uint32_t FilterPaeth(const uint8_t* row, const uint8_t* prev, size_t n, int bpp, uint8_t* out) {
    uint32_t sum = 0;
    for (size_t i = 0; i < size_t(bpp) && i < n; ++i) {
        out[i] = uint8_t(row[i] - prev[i]);  // the left and upper left are zero: Paeth picks the upper
        sum += Cost(out[i]);
    }
    for (size_t i = size_t(bpp); i < n; ++i) {
        // a is left, b above, c upper left; pa, pb and pc are the distances of a + b - c from
        // each. Ties go to a, then b: a=10, b=20, c=15 gives pa=5, pb=5, pc=0, so c is predicted.
        const int a = row[i - bpp], b = prev[i], c = prev[i - bpp];
        const int pa = std::abs(b - c), pb = std::abs(a - c), pc = std::abs(a + b - 2 * c);
        const int predicted = (pa <= pb && pa <= pc) ? a : pb <= pc ? b : c;
        out[i] = uint8_t(row[i] - predicted);
        sum += Cost(out[i]);
    }
    return sum;
}

// Any value other than 0 to 3 runs Paeth; EncodePngRows clamps a fixed filter to at most 4.
uint32_t Filter(int filter, const uint8_t* row, const uint8_t* prev, size_t n, int bpp, uint8_t* out) {
    switch (filter) {
        case 0: return FilterNone(row, n, out);
        case 1: return FilterSub(row, n, bpp, out);
        case 2: return FilterUp(row, prev, n, out);
        case 3: return FilterAverage(row, prev, n, bpp, out);
        default: return FilterPaeth(row, prev, n, bpp, out);
    }
}

// Owns the libdeflate compressor; `c` is null when allocation fails, which EncodePngRows checks
// before filtering.
struct Compressor {
    libdeflate_compressor* c;
    explicit Compressor(int level) : c(libdeflate_alloc_compressor(level)) {}
    ~Compressor() {
        if (c) libdeflate_free_compressor(c);
    }
};

}  // namespace

QByteArray PngChunk(const char* type, const QByteArray& data) {
    QByteArray out(data.size() + 12, Qt::Uninitialized);
    PutChunk(reinterpret_cast<uint8_t*>(out.data()), type, reinterpret_cast<const uint8_t*>(data.constData()),
             size_t(data.size()));
    return out;
}

QByteArray EncodePngRows(int width, int height, int channels, const std::function<void(int, uint8_t*)>& fill,
                         const QByteArray& chunksBefore, const QByteArray& chunksAfter, const PngWriteOptions& options) {
    // Only 8-bit RGB (3) and RGBA (4) are written, matching the colour types set in IHDR below.
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) return {};
    const size_t stride = size_t(width) * size_t(channels);
    const size_t filteredSize = (stride + 1) * size_t(height);
    // The first test caps a row; the division detects a wrapped multiplication in filteredSize.
    // Width 10 RGB gives stride 30 and 31 bytes a row with its filter byte.
    if (stride > size_t(INT_MAX) / 2 || filteredSize / size_t(height) != stride + 1) return {};
    Compressor compressor(std::clamp(options.level, 1, 12));
    if (!compressor.c) return {};
    FreshMemory filtered(filteredSize);
    if (!filtered.bytes) return {};
    // `rows` holds the row above and the current row; the zeroed upper half serves as the row
    // above the first. `trial` gives two scratch rows for the filter search.
    std::vector<uint8_t> rows(2 * stride, 0), trial(2 * stride);
    uint8_t* prev = rows.data();
    uint8_t* row = rows.data() + stride;
    for (int y = 0; y < height; ++y) {
        fill(y, row);
        uint8_t* dest = filtered.bytes + size_t(y) * (stride + 1);
        if (options.filter >= 0) {
            // Each filtered row starts with its filter byte; a requested filter above 4 becomes
            // Paeth.
            dest[0] = uint8_t(std::min(options.filter, 4));
            Filter(dest[0], row, prev, stride, channels, dest + 1);
        } else {
            // The best so far stays in `dest` until another filter costs
            // less; from then on the best is in `held`, and `spare` takes
            // the next try.
            uint32_t bestCost = FilterNone(row, stride, dest + 1);
            int bestFilter = 0;
            uint8_t* spare = trial.data();
            uint8_t* held = trial.data() + stride;
            for (int f = 1; f <= 4; ++f) {
                const uint32_t cost = Filter(f, row, prev, stride, channels, spare);
                // Strict less-than keeps the lower-numbered filter on a tie, so None wins when
                // nothing is cheaper.
                if (cost < bestCost) {
                    bestCost = cost;
                    bestFilter = f;
                    // The winner now sits in `held` and the old `held` becomes scratch: if Sub
                    // then Paeth win, Paeth ends in `held` and Sub's buffer is reused.
                    std::swap(spare, held);
                }
            }
            // When None wins, `dest` already holds it from the first try.
            if (bestFilter != 0) std::memcpy(dest + 1, held, stride);
            dest[0] = uint8_t(bestFilter);
        }
        // The current row becomes the row above, and the old one is overwritten by the next fill.
        std::swap(prev, row);
    }
    // The whole image data goes into one IDAT chunk, compressed straight
    // into its place in the file: no copy of it is made.
    const size_t bound = libdeflate_zlib_compress_bound(compressor.c, filteredSize);
    // A PNG chunk length may not exceed 2^31 - 1.
    if (bound > 0x7fffffffu) return {};
    // Eight signature bytes, 25 of IHDR (12 + 13), the caller's chunks, then the IDAT length and
    // type: the compressed data starts here.
    const size_t dataAt = 8 + 25 + size_t(chunksBefore.size()) + 8;
    QByteArray out;
    try {
        // Sized for the worst case (data bound, IDAT CRC, the chunks after, 12 for IEND); the real
        // size is known only after compressing, so the array is cut at the end.
        out = QByteArray(qsizetype(dataAt + bound + 4 + size_t(chunksAfter.size()) + 12), Qt::Uninitialized);
    } catch (const std::bad_alloc&) {
        return {};
    }
    if (out.isNull()) return {};
    uint8_t* o = reinterpret_cast<uint8_t*>(out.data());
    const size_t packed = libdeflate_zlib_compress(compressor.c, filtered.bytes, filteredSize, o + dataAt, bound);
    // libdeflate returns 0 when the data does not fit in `bound` bytes.
    if (packed == 0) return {};
    filtered.Release();

    std::memcpy(o, "\x89PNG\r\n\x1a\n", 8);
    uint8_t header[13];
    PutBigEndian(header, uint32_t(width));
    PutBigEndian(header + 4, uint32_t(height));
    header[8] = 8;                             // bits a channel
    header[9] = channels == 4 ? 6 : 2;         // RGBA or RGB
    header[10] = header[11] = header[12] = 0;  // deflate, adaptive filters, no interlacing
    size_t at = 8 + PutChunk(o + 8, "IHDR", header, sizeof header);
    std::memcpy(o + at, chunksBefore.constData(), size_t(chunksBefore.size()));
    at += size_t(chunksBefore.size());
    PutBigEndian(o + at, uint32_t(packed));
    std::memcpy(o + at + 4, "IDAT", 4);
    // The CRC of the type is chained into the CRC of the data, giving the CRC of both as one run.
    PutBigEndian(o + dataAt + packed, libdeflate_crc32(libdeflate_crc32(0, "IDAT", 4), o + dataAt, packed));
    at = dataAt + packed + 4;
    std::memcpy(o + at, chunksAfter.constData(), size_t(chunksAfter.size()));
    at += size_t(chunksAfter.size());
    at += PutChunk(o + at, "IEND", nullptr, 0);
    out.truncate(qsizetype(at));
    return out;
}

QByteArray QtResolutionChunk(int dotsPerMeterX, int dotsPerMeterY) {
    // Qt's writer gives the resolution whenever the image has one.
    if (dotsPerMeterX <= 0 && dotsPerMeterY <= 0) return {};
    uint8_t phys[9];
    PutBigEndian(phys, uint32_t(std::max(0, dotsPerMeterX)));
    PutBigEndian(phys + 4, uint32_t(std::max(0, dotsPerMeterY)));
    // Unit byte 1 means the values are per metre.
    phys[8] = 1;  // per metre
    return PngChunk("pHYs", QByteArray(reinterpret_cast<const char*>(phys), 9));
}

QByteArray EncodePlanesPng(const Plane& r, const Plane& g, const Plane& b, const QByteArray& chunksBefore,
                           const QByteArray& chunksAfter, const PngWriteOptions& options) {
    // Width and height are taken from `r`; rows of g and b are read for the same width.
    const int w = r.width();
    return EncodePngRows(
        w, r.height(), 3,
        [&](int y, uint8_t* row) {
            const uint8_t *pr = r.row(y), *pg = g.row(y), *pb = b.row(y);
            for (int x = 0; x < w; ++x) {
                row[3 * x] = pr[x];
                row[3 * x + 1] = pg[x];
                row[3 * x + 2] = pb[x];
            }
        },
        chunksBefore, chunksAfter, options);
}

bool PngWritable(const QImage& img) {
    const QImage::Format f = img.format();
    return !img.isNull() && (f == QImage::Format_RGB32 || f == QImage::Format_ARGB32 || f == QImage::Format_RGB888);
}

QByteArray EncodeImagePng(const QImage& img, const QByteArray& chunksBefore, const QByteArray& chunksAfter,
                          const PngWriteOptions& options) {
    if (!PngWritable(img)) return {};
    const QImage::Format format = img.format();
    // Only ARGB32 keeps alpha; RGB32's fourth byte is dropped, as Qt's writer writes it as RGB.
    const int channels = format == QImage::Format_ARGB32 ? 4 : 3;
    const int w = img.width();
    return EncodePngRows(
        w, img.height(), channels,
        [&](int y, uint8_t* row) {
            if (format == QImage::Format_RGB888) {
                // RGB888 rows are already R, G, B bytes in order, so they are copied whole.
                std::memcpy(row, img.constScanLine(y), size_t(w) * 3);
                return;
            }
            // Each pixel is read as a QRgb value and split with qRed and its kin, independent of
            // byte order in memory.
            const QRgb* px = reinterpret_cast<const QRgb*>(img.constScanLine(y));
            if (channels == 4) {
                for (int x = 0; x < w; ++x) {
                    row[4 * x] = uint8_t(qRed(px[x]));
                    row[4 * x + 1] = uint8_t(qGreen(px[x]));
                    row[4 * x + 2] = uint8_t(qBlue(px[x]));
                    row[4 * x + 3] = uint8_t(qAlpha(px[x]));
                }
            } else {
                for (int x = 0; x < w; ++x) {
                    row[3 * x] = uint8_t(qRed(px[x]));
                    row[3 * x + 1] = uint8_t(qGreen(px[x]));
                    row[3 * x + 2] = uint8_t(qBlue(px[x]));
                }
            }
        },
        chunksBefore, chunksAfter, options);
}

bool QtLikePngFits(const QImage& img) {
    // Text, a colour space or an offset would make Qt's writer add chunks this encoder does not
    // write.
    return PngWritable(img) && img.textKeys().isEmpty() && !img.colorSpace().isValid() && img.offset().isNull();
}

QByteArray EncodeQtLikePng(const QImage& img, const PngWriteOptions& options) {
    if (!QtLikePngFits(img)) return {};
    // Only the resolution chunk goes before the image data; nothing goes after it.
    return EncodeImagePng(img, QtResolutionChunk(img.dotsPerMeterX(), img.dotsPerMeterY()), {}, options);
}

}  // namespace quillon
