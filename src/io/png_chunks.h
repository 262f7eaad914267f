// What a PNG carries besides its pixels (colour profile, gamma, text,
// resolution, EXIF, ...), kept as the file's own chunks so that writing the
// picture back keeps them byte for byte.
#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>

namespace quillon {

struct PngChunks {
    // The colour type and bit depth of the file they came from: chunks whose
    // meaning depends on them (background, significant bits) go only into a
    // file of the same kind.
    int colourType = -1, depth = -1;
    // Whole chunks (length, type, data, CRC), by where they stood: before
    // the palette, between the palette and the image data, after the data.
    QList<QByteArray> beforePalette, beforeData, afterData;
    bool empty() const { return beforePalette.isEmpty() && beforeData.isEmpty() && afterData.isEmpty(); }
};

// The ancillary chunks of a PNG worth keeping, read without its image data;
// none when it is no PNG or is broken before its end.
PngChunks ReadPngChunks(QIODevice& png);
PngChunks ReadPngChunks(const QString& file);

// A PNG written anew (by Qt's writer) with its own ancillary chunks replaced
// by `kept`: its header, palette, transparency and image data stay. Returns
// `written` as it is when it is no PNG.
QByteArray CarryPngChunks(const QByteArray& written, const PngChunks& kept);

// The kept chunks that go into a new PNG of this colour type and depth,
// with `paletteEntries` in its palette: those before the image data (in
// their order, around where the palette stands) and those after it. What
// CarryPngChunks puts around a written file's own image data.
struct PngChunksAround {
    QByteArray beforePalette, beforeData, afterData;
};
PngChunksAround KeptPngChunksFor(const PngChunks& kept, int colourType, int depth, qsizetype paletteEntries = 0);

}  // namespace quillon
