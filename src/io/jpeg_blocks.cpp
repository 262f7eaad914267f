#include "io/jpeg_blocks.h"

#include <cstdio>  // jpeglib.h needs FILE
#include <jpeglib.h>

#include <algorithm>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace quillon {
namespace {

// libjpeg reports an error by jumping back to the coder; its warnings
// (a corrupt but readable file) are not printed.
struct JpegError {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};
[[noreturn]] void OnJpegError(j_common_ptr c) {
    auto* e = reinterpret_cast<JpegError*>(c->err);
    (*c->err->format_message)(c, e->message);
    std::longjmp(e->jump, 1);
}
void OnJpegMessage(j_common_ptr, int) {}

// All of libjpeg's state for one piece of work, released however it ends:
// nothing with a destructor lives in a function that libjpeg can jump out of.
struct Coder {
    JpegError err;
    jpeg_decompress_struct source, region;
    jpeg_compress_struct encoder, writer;
    bool sourceMade = false, regionMade = false, encoderMade = false, writerMade = false;
    unsigned char* encoded = nullptr;
    unsigned long encodedSize = 0;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;

    Coder() {
        jpeg_std_error(&err.mgr);
        err.mgr.error_exit = OnJpegError;
        err.mgr.emit_message = OnJpegMessage;
        err.message[0] = 0;
        source.err = region.err = encoder.err = writer.err = &err.mgr;
    }
    ~Coder() {
        if (writerMade) jpeg_destroy_compress(&writer);
        if (encoderMade) jpeg_destroy_compress(&encoder);
        if (regionMade) jpeg_destroy_decompress(&region);
        if (sourceMade) jpeg_destroy_decompress(&source);
        std::free(encoded);
        std::free(out);
    }
    Coder(const Coder&) = delete;
    Coder& operator=(const Coder&) = delete;
};

void OpenSource(Coder& k, jpeg_decompress_struct& d, bool& made, const unsigned char* bytes, unsigned long size) {
    jpeg_create_decompress(&d);
    made = true;
    jpeg_mem_src(&d, bytes, size);
    jpeg_read_header(&d, TRUE);
    (void)k;
}

bool KeepsBlocks(const jpeg_decompress_struct& d) {
    if (d.data_precision != 8) return false;
    if (d.num_components == 1) return d.jpeg_color_space == JCS_GRAYSCALE;
    return d.num_components == 3 && (d.jpeg_color_space == JCS_YCbCr || d.jpeg_color_space == JCS_RGB);
}

bool ReadLayout(Coder& k, const QByteArray& jpeg, JpegLayout* layout) {
    if (setjmp(k.err.jump)) return false;
    OpenSource(k, k.source, k.sourceMade, reinterpret_cast<const unsigned char*>(jpeg.constData()),
               (unsigned long)jpeg.size());
    const jpeg_decompress_struct& d = k.source;
    layout->width = int(d.image_width);
    layout->height = int(d.image_height);
    layout->components = d.num_components;
    int maxH = 1, maxV = 1;
    for (int c = 0; c < d.num_components; ++c) {
        maxH = std::max(maxH, d.comp_info[c].h_samp_factor);
        maxV = std::max(maxV, d.comp_info[c].v_samp_factor);
    }
    // A single component is coded block by block whatever factors it names.
    if (d.num_components > 1) {
        layout->unitWidth = 8 * maxH;
        layout->unitHeight = 8 * maxV;
    }
    layout->keepsBlocks = KeepsBlocks(d);
    return true;
}

bool Reencode(Coder& k, const QByteArray& source, const QImage& region, QPoint regionAt, const uint8_t* changed,
              const JpegLayout& layout) {
    if (setjmp(k.err.jump)) return false;
    OpenSource(k, k.source, k.sourceMade, reinterpret_cast<const unsigned char*>(source.constData()),
               (unsigned long)source.size());
    jpeg_decompress_struct& src = k.source;
    jvirt_barray_ptr* kept = jpeg_read_coefficients(&src);

    // The region, encoded as the file was: its colour space, its components'
    // sampling and quantisation tables. The region starts on a unit, so its
    // blocks fall on the file's own block grid, and a unit's downsampled
    // chroma depends on that unit's pixels alone.
    jpeg_compress_struct& enc = k.encoder;
    jpeg_create_compress(&enc);
    k.encoderMade = true;
    jpeg_mem_dest(&enc, &k.encoded, &k.encodedSize);
    enc.image_width = JDIMENSION(region.width());
    enc.image_height = JDIMENSION(region.height());
    enc.input_components = src.num_components;
    enc.in_color_space = src.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&enc);
    jpeg_set_colorspace(&enc, src.jpeg_color_space);
    for (int c = 0; c < src.num_components; ++c) {
        enc.comp_info[c].component_id = src.comp_info[c].component_id;
        enc.comp_info[c].h_samp_factor = src.comp_info[c].h_samp_factor;
        enc.comp_info[c].v_samp_factor = src.comp_info[c].v_samp_factor;
        enc.comp_info[c].quant_tbl_no = src.comp_info[c].quant_tbl_no;
    }
    for (int t = 0; t < NUM_QUANT_TBLS; ++t) {
        if (!src.quant_tbl_ptrs[t]) continue;
        if (!enc.quant_tbl_ptrs[t]) enc.quant_tbl_ptrs[t] = jpeg_alloc_quant_table(reinterpret_cast<j_common_ptr>(&enc));
        std::memcpy(enc.quant_tbl_ptrs[t]->quantval, src.quant_tbl_ptrs[t]->quantval, sizeof src.quant_tbl_ptrs[t]->quantval);
        enc.quant_tbl_ptrs[t]->sent_table = FALSE;
    }
    enc.write_JFIF_header = FALSE;
    enc.write_Adobe_marker = FALSE;
    enc.dct_method = JDCT_ISLOW;
    jpeg_start_compress(&enc, TRUE);
    while (enc.next_scanline < enc.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(region.constScanLine(int(enc.next_scanline)));
        jpeg_write_scanlines(&enc, &row, 1);
    }
    jpeg_finish_compress(&enc);

    jpeg_decompress_struct& reg = k.region;
    OpenSource(k, reg, k.regionMade, k.encoded, k.encodedSize);
    jvirt_barray_ptr* fresh = jpeg_read_coefficients(&reg);

    // The changed units' blocks, from the region into the file's own.
    const int unitX0 = regionAt.x() / layout.unitWidth, unitY0 = regionAt.y() / layout.unitHeight;
    const bool single = src.num_components == 1;
    for (int uy = 0; uy < layout.unitsHigh(); ++uy)
        for (int c = 0; c < src.num_components; ++c) {
            const jpeg_component_info& comp = src.comp_info[c];
            const int h = single ? 1 : comp.h_samp_factor, v = single ? 1 : comp.v_samp_factor;
            for (int by = uy * v; by < (uy + 1) * v && by < int(comp.height_in_blocks); ++by) {
                JBLOCKROW to = nullptr, from = nullptr;
                for (int ux = 0; ux < layout.unitsWide(); ++ux) {
                    if (!changed[size_t(uy) * layout.unitsWide() + ux]) continue;
                    if (!to) {
                        to = src.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&src), kept[c], JDIMENSION(by), 1, TRUE)[0];
                        from = reg.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&reg), fresh[c],
                                                           JDIMENSION(by - unitY0 * v), 1, FALSE)[0];
                    }
                    for (int bx = ux * h; bx < (ux + 1) * h && bx < int(comp.width_in_blocks); ++bx)
                        std::memcpy(to[bx], from[bx - unitX0 * h], sizeof(JBLOCK));
                }
            }
        }

    // The file's coefficients written again with its quantisation tables and
    // sampling; a progressive file stays progressive. Its own segments are
    // put back by CarryJpegSegments.
    jpeg_compress_struct& dst = k.writer;
    jpeg_create_compress(&dst);
    k.writerMade = true;
    jpeg_mem_dest(&dst, &k.out, &k.outSize);
    jpeg_copy_critical_parameters(&src, &dst);
    dst.write_JFIF_header = FALSE;
    dst.write_Adobe_marker = FALSE;
    // The standard Huffman tables: tables of its own would make a 4096 x 4096
    // photo about 4 % smaller for two thirds more time (bench/jpeg_writeback).
    // A progressive file gets its own, as libjpeg always gives it.
    dst.optimize_coding = FALSE;
    dst.restart_interval = src.restart_interval;
    if (src.progressive_mode) jpeg_simple_progression(&dst);
    jpeg_write_coefficients(&dst, kept);
    jpeg_finish_compress(&dst);
    jpeg_finish_decompress(&reg);
    jpeg_finish_decompress(&src);
    return true;
}

// The segments of a JPEG's header, up to its first scan.
struct Segment {
    uint8_t marker;
    qsizetype start, end;
};
bool HeaderSegments(const QByteArray& jpeg, QList<Segment>* segments, qsizetype* scan) {
    const auto* b = reinterpret_cast<const uint8_t*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || b[0] != 0xFF || b[1] != 0xD8) return false;
    qsizetype at = 2;
    while (at + 1 < n) {
        if (b[at] != 0xFF) return false;
        qsizetype m = at + 1;
        while (m < n && b[m] == 0xFF) ++m;  // fill bytes
        if (m >= n) return false;
        const uint8_t marker = b[m];
        if (marker == 0xDA) {
            *scan = at;
            return true;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            at = m + 1;
            continue;
        }
        if (m + 2 >= n) return false;
        const qsizetype length = qsizetype(b[m + 1]) << 8 | b[m + 2];
        if (length < 2 || m + 1 + length > n) return false;
        segments->append({marker, at, m + 1 + length});
        at = m + 1 + length;
    }
    return false;
}

bool IsMetadata(uint8_t marker) { return (marker >= 0xE0 && marker <= 0xEF) || marker == 0xFE; }

bool Names(const QByteArray& jpeg, const Segment& s, const char* name, qsizetype length) {
    return s.end - s.start >= 4 + length && std::memcmp(jpeg.constData() + s.start + 4, name, size_t(length)) == 0;
}

}  // namespace

JpegLayout ReadJpegLayout(const QByteArray& jpeg) {
    Coder k;
    JpegLayout layout;
    if (!ReadLayout(k, jpeg, &layout)) return {};
    return layout;
}

QByteArray ReencodeJpegUnits(const QByteArray& source, const QImage& region, QPoint regionAt,
                             const std::vector<uint8_t>& changed, QString* why) {
    const JpegLayout layout = ReadJpegLayout(source);
    const QImage::Format want = layout.components == 1 ? QImage::Format_Grayscale8 : QImage::Format_RGB888;
    if (!layout.keepsBlocks || region.format() != want || regionAt.x() % layout.unitWidth ||
        regionAt.y() % layout.unitHeight || regionAt.x() + region.width() > layout.width ||
        regionAt.y() + region.height() > layout.height ||
        changed.size() != size_t(layout.unitsWide()) * size_t(layout.unitsHigh())) {
        if (why) *why = "the JPEG's blocks can't be kept";
        return {};
    }
    // Every changed unit lies in the region, and the region ends on a unit
    // or at the picture's edge, so that its last units are whole.
    const int rx0 = regionAt.x() / layout.unitWidth, ry0 = regionAt.y() / layout.unitHeight;
    const int rx1 = (regionAt.x() + region.width() + layout.unitWidth - 1) / layout.unitWidth;
    const int ry1 = (regionAt.y() + region.height() + layout.unitHeight - 1) / layout.unitHeight;
    const bool endsRight = (regionAt.x() + region.width()) % layout.unitWidth == 0 || regionAt.x() + region.width() == layout.width;
    const bool endsDown = (regionAt.y() + region.height()) % layout.unitHeight == 0 || regionAt.y() + region.height() == layout.height;
    bool inside = endsRight && endsDown;
    for (int uy = 0; uy < layout.unitsHigh() && inside; ++uy)
        for (int ux = 0; ux < layout.unitsWide() && inside; ++ux)
            if (changed[size_t(uy) * layout.unitsWide() + ux]) inside = ux >= rx0 && ux < rx1 && uy >= ry0 && uy < ry1;
    if (!inside) {
        if (why) *why = "the region does not hold every changed unit";
        return {};
    }
    Coder k;
    if (!Reencode(k, source, region, regionAt, changed.data(), layout)) {
        if (why) *why = QString::fromLocal8Bit(k.err.message);
        return {};
    }
    const QByteArray written(reinterpret_cast<const char*>(k.out), qsizetype(k.outSize));
    return CarryJpegSegments(written, source, true);
}

QByteArray CarryJpegSegments(const QByteArray& written, const QByteArray& source, bool sameColourModel) {
    QList<Segment> ours, theirs;
    qsizetype ourScan = 0, theirScan = 0;
    if (!HeaderSegments(written, &ours, &ourScan) || !HeaderSegments(source, &theirs, &theirScan)) return written;
    // The colour space an ICC profile must describe to fit what was written.
    const char* space = nullptr;
    for (const Segment& s : ours)
        if (s.marker >= 0xC0 && s.marker <= 0xCF && s.marker != 0xC4 && s.marker != 0xC8 && s.marker != 0xCC &&
            s.end - s.start > 9)
            space = uint8_t(written[s.start + 9]) == 1 ? "GRAY" : "RGB ";
    bool profileFits = sameColourModel;
    if (!sameColourModel && space) {
        // The profile's header is in its first ICC_PROFILE segment: "ICC_PROFILE\0",
        // the segment's number, the count, then the profile; its colour space
        // at byte 16 of the profile.
        for (const Segment& s : theirs)
            if (s.marker == 0xE2 && Names(source, s, "ICC_PROFILE", 12) && s.end - s.start >= 4 + 14 + 20 &&
                uint8_t(source[s.start + 4 + 12]) == 1)
                profileFits = std::memcmp(source.constData() + s.start + 4 + 14 + 16, space, 4) == 0;
    }
    QByteArray out = written.left(2);
    for (const Segment& s : theirs) {
        if (!IsMetadata(s.marker)) continue;
        if (!sameColourModel && s.marker == 0xEE && Names(source, s, "Adobe", 5)) continue;
        if (!profileFits && s.marker == 0xE2 && Names(source, s, "ICC_PROFILE", 12)) continue;
        out += source.mid(s.start, s.end - s.start);
    }
    for (const Segment& s : ours)
        if (!IsMetadata(s.marker)) out += written.mid(s.start, s.end - s.start);
    out += written.mid(ourScan);
    return out;
}

}  // namespace quillon
