/*
 * Reads a PNG's chunks without decoding its pixels, keeps the ancillary ones worth carrying and
 * sorts them by where they stood around PLTE and IDAT, then splices them into a newly written PNG.
 * ReadPngChunks also records the old depth and colour type. CarryPngChunks takes the written file
 * apart, asks KeptPngChunksFor which kept chunks suit its header and palette, and rebuilds it in
 * PNG's required order. Malformed input gives an empty PngChunks when reading, and the written
 * bytes unchanged when carrying.
 */
#include "io/png_chunks.h"

#include <QBuffer>
#include <QFile>

#include <cstring>

namespace quillon {
namespace {

const char kSignature[] = "\x89PNG\r\n\x1a\n";

uint32_t BigEndian(const char* p) {
    return uint32_t(uint8_t(p[0])) << 24 | uint32_t(uint8_t(p[1])) << 16 | uint32_t(uint8_t(p[2])) << 8 | uint8_t(p[3]);
}

bool Is(const QByteArray& chunk, const char* type) { return std::memcmp(chunk.constData() + 4, type, 4) == 0; }

// Chunks that describe the picture as a whole and stay true when some of
// its pixels are painted. Of the others, an unknown chunk is kept only when
// its name marks it safe to copy into an edited picture; the transparency,
// the histogram of palette use and animation chunks belong to the old pixels.
bool Keep(const char* type) {
    static const char* const kept[] = {"cHRM", "gAMA", "iCCP", "sRGB", "sBIT", "cICP", "mDCV", "cLLI", "bKGD",
                                       "pHYs", "sPLT", "oFFs", "pCAL", "sCAL", "tIME", "tEXt", "zTXt", "iTXt",
                                       "eXIf"};
    for (const char* k : kept)
        if (std::memcmp(type, k, 4) == 0) return true;
    if (std::memcmp(type, "tRNS", 4) == 0 || std::memcmp(type, "hIST", 4) == 0) return false;
    // Bit 0x20 (lower case) of a name's first letter marks the chunk ancillary, of its fourth
    // letter safe to copy: "teSt" is kept, "teST" dropped.
    const bool ancillary = type[0] & 0x20, safeToCopy = type[3] & 0x20;
    return ancillary && safeToCopy;
}

}  // namespace

PngChunks ReadPngChunks(QIODevice& png) {
    PngChunks chunks;
    if (png.read(8) != QByteArray(kSignature, 8)) return {};
    // These flags record whether PLTE or IDAT has passed, so each kept chunk goes to its list:
    // before the palette, between palette and data, or after the data.
    bool palette = false, data = false;
    for (;;) {
        const QByteArray head = png.read(8);
        if (head.size() != 8) return {};
        const uint32_t length = BigEndian(head.constData());
        const char* type = head.constData() + 4;
        // The length plus its 4-byte CRC must fit in what remains, so a truncated file is refused
        // before any read.
        if (length > 0x7fffffffu || qint64(length) + 4 > png.size() - png.pos()) return {};
        if (std::memcmp(type, "IDAT", 4) == 0) {
            // The image data is never read: a large picture costs nothing more.
            if (!png.seek(png.pos() + qint64(length) + 4)) return {};
            data = true;
            continue;
        }
        if (std::memcmp(type, "IEND", 4) == 0) return chunks;
        // Chunk data and CRC; with the 8-byte head it is the whole chunk as stored.
        const QByteArray rest = png.read(qint64(length) + 4);
        if (rest.size() != qint64(length) + 4) return {};
        // IHDR data holds width and height (4 bytes each), then depth at offset 8 and colour type
        // at 9.
        if (std::memcmp(type, "IHDR", 4) == 0 && length >= 10) {
            chunks.depth = uint8_t(rest[8]);
            chunks.colourType = uint8_t(rest[9]);
        } else if (std::memcmp(type, "PLTE", 4) == 0) {
            palette = true;
        } else if (Keep(type)) {
            (data ? chunks.afterData : palette ? chunks.beforeData : chunks.beforePalette) << head + rest;
        }
    }
}

PngChunks ReadPngChunks(const QString& file) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return ReadPngChunks(f);
}

QByteArray CarryPngChunks(const QByteArray& written, const PngChunks& kept) {
    if (!written.startsWith(QByteArray(kSignature, 8))) return written;
    QByteArray header, palette, transparency, data, end;
    qsizetype at = 8;
    // A chunk is 12 + length bytes: length, type, data, CRC; fewer than 12 bytes left ends the
    // walk.
    while (at + 12 <= written.size()) {
        const uint32_t length = BigEndian(written.constData() + at);
        if (length > uint32_t(written.size() - at - 12)) return written;
        const QByteArray chunk = written.mid(at, qsizetype(length) + 12);
        at += chunk.size();
        if (Is(chunk, "IHDR")) header = chunk;
        else if (Is(chunk, "PLTE")) palette = chunk;
        else if (Is(chunk, "tRNS")) transparency = chunk;
        else if (Is(chunk, "IDAT")) data += chunk;
        else if (Is(chunk, "IEND")) end = chunk;
        // The writer's own ancillary chunks give way to the picture's.
    }
    // 22 bytes is enough to read depth and colour type at offsets 16 and 17; without data or IEND
    // nothing is rebuilt.
    if (header.size() < 12 + 10 || data.isEmpty() || end.isEmpty()) return written;
    const int depth = uint8_t(header[8 + 8]), colourType = uint8_t(header[8 + 9]);
    // A 256-entry PLTE is 768 + 12 bytes: (780 - 12) / 3 = 256.
    const qsizetype paletteEntries = palette.isEmpty() ? 0 : (palette.size() - 12) / 3;
    const PngChunksAround around = KeptPngChunksFor(kept, colourType, depth, paletteEntries);
    QByteArray out(kSignature, 8);
    out += header;
    out += around.beforePalette;
    out += palette;
    out += around.beforeData;
    out += transparency;
    out += data;
    out += around.afterData;
    out += end;
    return out;
}

PngChunksAround KeptPngChunksFor(const PngChunks& kept, int colourType, int depth, qsizetype paletteEntries) {
    const bool sameKind = depth == kept.depth && colourType == kept.colourType;
    auto fits = [&](const QByteArray& chunk) {
        // bKGD and sBIT are coded for the old depth and colour type, so they carry only when both
        // are unchanged.
        if (Is(chunk, "bKGD") || Is(chunk, "sBIT")) {
            if (!sameKind) return false;
            // A palette background names an entry the new palette must have.
            if (Is(chunk, "bKGD") && colourType == 3) return chunk.size() == 13 && uint8_t(chunk[8]) < paletteEntries;
        }
        return true;
    };
    PngChunksAround around;
    for (const QByteArray& c : kept.beforePalette)
        if (fits(c)) around.beforePalette += c;
    for (const QByteArray& c : kept.beforeData)
        if (fits(c)) around.beforeData += c;
    for (const QByteArray& c : kept.afterData)
        if (fits(c)) around.afterData += c;
    return around;
}

}  // namespace quillon
