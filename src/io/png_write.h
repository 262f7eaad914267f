// Writing an 8-bit RGB or RGBA PNG quickly: each row gets the filter
// libpng's heuristic would pick (the least sum of the filtered bytes taken
// as signed), and the whole image data is compressed in one pass with
// libdeflate, which is several times faster than zlib at the same size.
#pragma once

#include <QByteArray>
#include <QImage>

#include <cstdint>
#include <functional>

#include "engine/core/plane.h"

namespace quillon {

struct PngWriteOptions {
    // libdeflate's level, 1 (fastest) to 12 (smallest); 6 is smaller than
    // Qt's writer on drawings and within 2 % on photos (bench/png_writeback).
    int level = 6;
    // -1: each row's filter chosen as libpng chooses it; 0 to 4: that one
    // filter on every row (none, sub, up, average, Paeth).
    int filter = -1;
};

// A PNG of width x height pixels of `channels` bytes (3: RGB, 4: RGBA),
// whose rows `fill(y, row)` gives top to bottom, with `chunksBefore` and
// `chunksAfter` (whole chunks: length, type, data, CRC) before and after
// the image data, which is one IDAT chunk. Empty when the picture is too
// large for memory or for one chunk.
QByteArray EncodePngRows(int width, int height, int channels, const std::function<void(int, uint8_t*)>& fill,
                         const QByteArray& chunksBefore = {}, const QByteArray& chunksAfter = {},
                         const PngWriteOptions& options = {});

// Whether EncodeImagePng takes `img`: RGB32 or RGB888 (written as RGB),
// ARGB32 (as RGBA), the colour types Qt's writer gives them.
bool PngWritable(const QImage& img);
// `img` as an 8-bit RGB or RGBA PNG with these chunks around its image data.
QByteArray EncodeImagePng(const QImage& img, const QByteArray& chunksBefore = {}, const QByteArray& chunksAfter = {},
                          const PngWriteOptions& options = {});

// Whether EncodeQtLikePng writes `img` with exactly the chunks Qt's PNG
// writer would: PngWritable, with no text, colour space or offset (Qt
// would write those as chunks of its own).
bool QtLikePngFits(const QImage& img);
// `img` as Qt's PNG writer would store it (the same colour type, depth and
// resolution chunk, so it reads back as the same pixels and format), made
// with EncodePngRows. Empty when QtLikePngFits is false.
QByteArray EncodeQtLikePng(const QImage& img, const PngWriteOptions& options = {});

// Three planes as an RGB PNG, with chunks before and after the image data.
QByteArray EncodePlanesPng(const Plane& r, const Plane& g, const Plane& b, const QByteArray& chunksBefore = {},
                           const QByteArray& chunksAfter = {}, const PngWriteOptions& options = {});

// The resolution chunk Qt's writer gives an image of these dots per metre;
// empty when it gives none.
QByteArray QtResolutionChunk(int dotsPerMeterX, int dotsPerMeterY);

// A whole chunk of `type` holding `data`, with its length and CRC.
QByteArray PngChunk(const char* type, const QByteArray& data);

}  // namespace quillon
