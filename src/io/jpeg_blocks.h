// Writing a JPEG back without losing what was not painted: the blocks of
// every unpainted unit keep their DCT coefficients, the file keeps its
// quantisation tables, chroma sampling and scan kind, and its APPn and COM
// segments (EXIF, XMP, IPTC, ICC profile, JFIF density, ...) stay byte for
// byte. Built on libjpeg's coefficient reading and writing.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QPoint>
#include <QString>

#include <vector>

namespace quillon {

struct JpegLayout {
    int width = 0, height = 0;  // as stored, before any orientation tag turns it
    int components = 0;
    // The pixels of one unit: a whole MCU of a colour JPEG (16 x 16 for
    // 4:2:0), one 8 x 8 block of a grey one.
    int unitWidth = 8, unitHeight = 8;
    // Whether its blocks can be kept: 8-bit greyscale, YCbCr or RGB. A CMYK
    // or YCCK JPEG can't: Quillon paints it as RGB, and its ink can't be
    // told back exactly from that.
    bool keepsBlocks = false;
    int unitsWide() const { return (width + unitWidth - 1) / unitWidth; }
    int unitsHigh() const { return (height + unitHeight - 1) / unitHeight; }
};

// The layout of a JPEG's header; components 0 when it can't be read.
JpegLayout ReadJpegLayout(const QByteArray& jpeg);

// `source` written again with every unit flagged in `changed` (unitsWide x
// unitsHigh, row by row) encoded anew from `region`, a part of the picture
// as stored (RGB888, or Grayscale8 for a grey JPEG) whose top left corner
// `regionAt` is a unit's and which holds every changed unit. The new units
// are quantised with the file's own tables at its own sampling; all other
// blocks are the source's. Empty, with `why` set, when libjpeg can't.
QByteArray ReencodeJpegUnits(const QByteArray& source, const QImage& region, QPoint regionAt,
                             const std::vector<uint8_t>& changed, QString* why);

// `written` with its own APPn and COM segments replaced by those of
// `source`, byte for byte and in their order. When the two do not share a
// colour model (`sameColourModel` false: a CMYK or grey picture written as
// RGB), the source's Adobe segment and an ICC profile of another colour
// space are left out. Returns `written` as it is when either is no JPEG.
QByteArray CarryJpegSegments(const QByteArray& written, const QByteArray& source, bool sameColourModel);

}  // namespace quillon
