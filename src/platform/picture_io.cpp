/*
 * Reads and writes picture files through Qt's image plugins. ReadPictureFile first raises Qt's
 * allocation limit to the machine's memory, then reads with orientation applied and turns failures
 * into a message. SavePicture checks the format and the output path, encodes into memory, and only
 * then hands the bytes to WriteFileSafely through SaveBytes. As a result, a failed encode touches
 * no file.
 */
#include "platform/picture_io.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "platform/safe_write.h"

namespace quillon {

void AllowLargePictures() {
    // A limit the user set through Qt's own variable is kept.
    if (qEnvironmentVariableIsSet("QT_IMAGEIO_MAXALLOC")) return;
    // The machine's memory in MB, which no single picture can exceed anyway.
    const long long pages = ::sysconf(_SC_PHYS_PAGES), pageSize = ::sysconf(_SC_PAGESIZE);
    // Pages per MB: with 4096-byte pages, 1024 * 1024 / 4096 = 256, so 4,194,304 pages give 16384
    // MB. If sysconf fails, the limit is 4096 MB.
    long long mb = (pages > 0 && pageSize > 0) ? pages / (1024 * 1024 / pageSize) : 0;
    if (mb <= 0) mb = 4096;
    // Clamped because the setter takes an int.
    QImageReader::setAllocationLimit(int(std::min<long long>(mb, INT_MAX)));
}

QImage ReadPictureFile(const QString& file, QByteArray* format, QString* why) {
    AllowLargePictures();
    QImageReader reader(file);
    reader.setAutoTransform(true);
    // The format is taken from the reader before it reads.
    if (format) *format = reader.format();
    QImage img;
    try {
        img = reader.read();
    } catch (const std::bad_alloc&) {
        // Running out of memory also ends as a null image.
        img = QImage();
    }
    if (img.isNull() && why) {
        const QSize size = reader.size();
        // Assumes 4 bytes per pixel. A 40000 x 30000 picture needs 4.8e9 bytes, about 4578 MB,
        // which exceeds 4096 MB and gets the size message. A missing file keeps Qt's own message.
        if (reader.error() != QImageReader::FileNotFoundError && size.isValid() &&
            double(size.width()) * size.height() * 4 > double(QImageReader::allocationLimit()) * 1024 * 1024)
            *why = QString("the picture (%1 x %2) is too large for this machine's memory")
                       .arg(size.width()).arg(size.height());
        else
            *why = reader.errorString();
    }
    return img;
}

bool CanWriteFormat(const QByteArray& format) {
    return !format.isEmpty() && QImageWriter::supportedImageFormats().contains(format.toLower());
}

QByteArray FormatOfSuffix(const QString& file) {
    QByteArray suffix = QFileInfo(file).suffix().toLower().toLatin1();
    // Aliases are folded into one name, so "photo.JPG" gives "jpeg".
    if (suffix == "jpg" || suffix == "jpe") suffix = "jpeg";
    if (suffix == "tif") suffix = "tiff";
    if (suffix.isEmpty()) return {};
    if (QImageReader::supportedImageFormats().contains(suffix) ||
        QImageWriter::supportedImageFormats().contains(suffix))
        return suffix;
    // Well-known picture formats that this Qt may not read or write at all.
    static const QByteArrayList known = {"gif", "tiff", "webp", "ico", "heic", "avif", "jxl", "tga", "psd"};
    // Returns the name even when this Qt has no plugin for it. SavePicture's CanWriteFormat then
    // refuses it, with the format named in the error.
    return known.contains(suffix) ? suffix : QByteArray();
}

QString CheckOutputFile(const QString& file) {
    const std::string why = CheckOutputPath(QFile::encodeName(file).toStdString());
    return why.empty() ? QString() : QString("cannot write %1: %2").arg(file, QString::fromStdString(why));
}

bool SaveBytes(const QByteArray& bytes, const QString& file, QString* error) {
    const std::string why = WriteFileSafely(QFile::encodeName(file).toStdString(), bytes.constData(), size_t(bytes.size()));
    if (why.empty()) return true;
    if (error) *error = QString("cannot write %1: %2").arg(file, QString::fromStdString(why));
    return false;
}

bool SavePicture(const QImage& img, const QString& file, const QByteArray& format, QString* error) {
    // CanWriteFormat lowercases before the lookup, so "PNG" passes.
    if (!CanWriteFormat(format)) {
        if (error) *error = QString("cannot write %1: Quillon can't write %2 pictures").arg(file, QString(format).toUpper());
        return false;
    }
    // Checked before encoding: a refused file costs no time.
    if (const QString problem = CheckOutputFile(file); !problem.isEmpty()) {
        if (error) *error = problem;
        return false;
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    // Only the lossy formats get quality 95; others keep the writer's default.
    if (format == "jpeg" || format == "webp") writer.setQuality(95);
    if (!writer.write(img)) {
        if (error) *error = QString("cannot write %1: %2").arg(file, writer.errorString());
        return false;
    }
    buffer.close();
    return SaveBytes(bytes, file, error);
}

}  // namespace quillon
