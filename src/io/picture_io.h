// Pictures in and out of files: large pictures open, every write is checked
// and goes through a temporary file, and a picture keeps its own format.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include "engine/core/plane.h"

namespace quillon {

// Lets Qt's readers open any picture that fits in this machine's memory
// (their own default refuses anything over 128 MB).
void AllowLargePictures();

// Reads a picture; a null image with `why` set when it can't. `format` gets
// the format it was read in ("png", "gif", ...).
QImage ReadPictureFile(const QString& file, QByteArray* format, QString* why);

// Reads an opaque 8-bit RGB PNG (not interlaced, no transparent colour, no
// orientation)
// row by row straight into three planes: no whole-picture image on the way.
// False for every other picture and on any error, with the planes left
// unspecified: Qt's reader then reads the file as before. The pixels are the
// ones Qt's reader gives. The planes come frozen: copies share their pages.
// Rows are split with the loops of the processor level `cpu`.
bool ReadPlainPng(const QString& file, Plane& r, Plane& g, Plane& b, CpuLevel cpu);

// Whether Qt can write this format ("png", "jpeg", ...).
bool CanWriteFormat(const QByteArray& format);
// The format a file name asks for by its suffix ("jpg" -> "jpeg"); empty
// when the suffix names no picture format at all.
QByteArray FormatOfSuffix(const QString& file);

// Encodes the picture (JPEG at quality 95) and writes it safely. False with
// "cannot write FILE: reason" when any step fails; the old file is then
// untouched.
bool SavePicture(const QImage& img, const QString& file, const QByteArray& format, QString* error);
// The same for any bytes.
bool SaveBytes(const QByteArray& bytes, const QString& file, QString* error);
// Empty when FILE may be written, else "cannot write FILE: reason".
QString CheckOutputFile(const QString& file);

}  // namespace quillon
