// Pictures in and out of files: large pictures open, every write is checked
// and goes through a temporary file, and a picture keeps its own format.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QImageIOHandler>
#include <QPoint>
#include <QSize>
#include <QString>

#include "engine/core/plane.h"

namespace quillon {

// The cap on what opening one picture may take that the user set with
// QUILLON_MEMORY_LIMIT (in MB): 0 bytes when none is set, and a problem
// when the value is no positive number (the cap is then not applied).
struct MemoryCap {
    uint64_t bytes = 0;
    QString problem;
};
MemoryCap UserMemoryCap();

// Lets Qt's readers open any picture that fits in this machine's memory, or
// under the user's cap (their own default refuses anything over 128 MB).
void AllowLargePictures();

// Empty when FILE is a regular file this process may read; else why not
// ("it is a directory", "it is a FIFO", "Permission denied", ...). Asked
// before a picture is opened: opening a FIFO would wait for a writer.
QString InputFileProblem(const QString& file);

// Empty when opening a width x height picture, decoded at `decodeBytes` a
// pixel on the way, fits in the memory this machine has free (less a
// margin for everything else) and under the user's cap; else why not,
// naming the size. Opening
// takes the decoded picture, the host's and the image's planes, the
// preview and the coverage: `decodeBytes` + 10 bytes a pixel.
QString PictureMemoryProblem(int64_t width, int64_t height, int decodeBytes);

// Reads a picture, turned upright as its orientation tag says; a null image
// with `why` set when it can't. `format` gets the format it was read in
// ("png", "gif", ...), `turned` how it was turned. A picture that would not
// fit in memory, or a file far too short for the pixels it declares, is
// refused before it is decoded.
QImage ReadPictureFile(const QString& file, QByteArray* format, QString* why,
                       QImageIOHandler::Transformations* turned = nullptr);

// How a picture stored at `stored` size is turned upright by its orientation
// tag, as Qt's readers turn it: mirrored and/or flipped, then given a quarter
// turn clockwise.
struct Orientation {
    QImageIOHandler::Transformations turned = QImageIOHandler::TransformationNone;
    QSize stored;

    bool quarterTurn() const { return turned & QImageIOHandler::TransformationRotate90; }
    QSize Upright() const { return quarterTurn() ? stored.transposed() : stored; }
    // The stored pixel shown at an upright position, and back.
    QPoint Stored(int ux, int uy) const {
        const int w = stored.width(), h = stored.height();
        const int x = quarterTurn() ? uy : ux, y = quarterTurn() ? h - 1 - ux : uy;
        return {turned & QImageIOHandler::TransformationMirror ? w - 1 - x : x,
                turned & QImageIOHandler::TransformationFlip ? h - 1 - y : y};
    }
    QPoint UprightOf(int sx, int sy) const {
        const int w = stored.width(), h = stored.height();
        const int x = turned & QImageIOHandler::TransformationMirror ? w - 1 - sx : sx;
        const int y = turned & QImageIOHandler::TransformationFlip ? h - 1 - sy : sy;
        return quarterTurn() ? QPoint(h - 1 - y, x) : QPoint(x, y);
    }
};

// The upright picture turned back as it is stored (any depth and format;
// its palette, resolution, text and colour space come along).
QImage ToStoredOrientation(const QImage& upright, QImageIOHandler::Transformations turned);

// Reads an opaque 8-bit RGB PNG (not interlaced, no transparent colour, no
// orientation)
// row by row straight into three planes: no whole-picture image on the way.
// False for every other picture and on any error, with the planes left
// unspecified: Qt's reader then reads the file as before. The pixels are the
// ones Qt's reader gives. The planes come frozen: copies share their pages.
// Rows are split with the loops of the processor level `cpu`.
bool ReadPlainPng(const QString& file, Plane& r, Plane& g, Plane& b, CpuLevel cpu);

// Reads a JPEG that Qt's reader gives as RGB32 (8-bit YCbCr or RGB,
// baseline or progressive, any sampling) with libjpeg straight into three
// planes, turned upright as its orientation tag says, with the settings
// Qt's reader decodes with: the same pixels, without Qt's whole-picture
// image on the way. `turned` gets how it was turned, `bytes` the file's
// bytes. False for every other picture (grey, CMYK, not a JPEG) and on any
// error or warning of libjpeg's: Qt's reader then reads it as before. The
// planes come frozen.
bool ReadPlainJpeg(const QString& file, Plane& r, Plane& g, Plane& b, CpuLevel cpu,
                   QImageIOHandler::Transformations* turned, QByteArray* bytes);

// Whether Qt can write this format ("png", "jpeg", ...).
bool CanWriteFormat(const QByteArray& format);
// The format a file name asks for by its suffix ("jpg" -> "jpeg"); empty
// when the suffix names no picture format at all.
QByteArray FormatOfSuffix(const QString& file);

// Encodes the picture (JPEG at quality 95); empty with "cannot write FILE:
// reason" when it can't.
QByteArray EncodePicture(const QImage& img, const QString& file, const QByteArray& format, QString* error);
// Encodes the picture and writes it safely. False with
// "cannot write FILE: reason" when any step fails; the old file is then
// untouched.
bool SavePicture(const QImage& img, const QString& file, const QByteArray& format, QString* error);
// The same for any bytes.
bool SaveBytes(const QByteArray& bytes, const QString& file, QString* error);
// Empty when FILE may be written, else "cannot write FILE: reason".
QString CheckOutputFile(const QString& file);

}  // namespace quillon
