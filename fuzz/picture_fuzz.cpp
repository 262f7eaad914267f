// Picture loading through the file host: the input is written as a file and
// opened as the image and as the paper, under every name Qt reads by.
#include <QFile>
#include <QImageReader>

#include "fuzz_support.h"
#include "host/file/file_host.h"

using namespace quillon;
using namespace quillon::fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    StartQt();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the suffix (or none, so the content decides), as
    // the reader tries the suffix's format first.
    static const QList<QByteArray> formats = QImageReader::supportedImageFormats();
    const size_t pick = data[0] % size_t(formats.size() + 1);
    const QString name = pick == size_t(formats.size()) ? QString("input") : "input." + QString(formats[qsizetype(pick)]);
    const QString file = WriteSandboxFile(name, data + 1, size - 1);

    FileHostOptions options;
    options.image = file;
    options.paper = file;
    try {
        // The loops this processor runs, as the program would.
        FileHost host(options, DetectCpuLevel());
        const ImageSize size = host.Size();
        const int32_t w = size.width, h = size.height;
        const Plane r = host.TakeImage().r, paper = host.Paper();
        if (w <= 0 || h <= 0 || r.width() != w || r.height() != h || paper.width() != w || paper.height() != h)
            Finding("a picture opened with planes that do not match its size", file);
    } catch (const HostError&) {
        // A picture that can't be read is refused with a reason: fine.
    }
    QFile::remove(file);
    return 0;
}
