#include "host/gimp/gimp_host.h"

#include <libgimp/gimp.h>
// The hash's state on the stack: no allocation that could fail after a write.
#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/gimp/gimp_pixels.h"
#include "host/paper_grain.h"

namespace quillon {
namespace {

std::string PdbError() {
    const char* e = gimp_get_pdb_error();
    return e && *e ? std::string(": ") + e : std::string();
}

// The layer's whole buffer, read or written in one Babl format.
struct LayerBuffer {
    GeglBuffer* buffer = nullptr;
    GeglRectangle rect{};
    explicit LayerBuffer(GeglBuffer* b) : buffer(b) {
        if (buffer) rect = *gegl_buffer_get_extent(buffer);
    }
    ~LayerBuffer() {
        if (buffer) g_object_unref(buffer);
    }
    LayerBuffer(const LayerBuffer&) = delete;
    LayerBuffer& operator=(const LayerBuffer&) = delete;
};

// The layer's own format, and its bytes, components and alpha bytes a pixel.
struct LayerFormat {
    const Babl* format = nullptr;
    int bpp = 0, alphaBytes = 0;
    explicit LayerFormat(GeglBuffer* buffer) : format(gegl_buffer_get_format(buffer)) {
        bpp = babl_format_get_bytes_per_pixel(format);
        if (babl_format_has_alpha(format)) alphaBytes = bpp / babl_format_get_n_components(format);
    }
};

// The 8-bit colour Quillon paints in, as GIMP names it.
const Babl* EightBit(bool grey, bool alpha) {
    return babl_format(grey ? (alpha ? "Y'A u8" : "Y' u8") : (alpha ? "R'G'B'A u8" : "R'G'B' u8"));
}

// GIMP's progress bar, shown while the layer's pixels go to or come from
// GIMP (in the image window's status bar, as GIMP's own filters show it).
class Progress {
public:
    explicit Progress(const char* what) { gimp_progress_init(what); }
    ~Progress() { gimp_progress_end(); }
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;
    void Show(double fraction) { gimp_progress_update(std::clamp(fraction, 0.0, 1.0)); }
};

// Moves RECT's pixels, BPP bytes each, rows packed, between GIMP and BYTES
// in bands of rows, so that the progress bar moves from FROM to TO; the
// bytes are those one call over the whole rectangle gives or takes.
template <typename Move>
void InBands(const GeglRectangle& rect, size_t bpp, uint8_t* bytes, Progress& progress, double from, double to,
             Move&& move) {
    const int32_t band = std::max<int32_t>(64, (rect.height + 19) / 20);
    for (int32_t y = 0; y < rect.height; y += band) {
        const GeglRectangle part{rect.x, rect.y + y, rect.width, std::min(band, rect.height - y)};
        move(part, bytes + size_t(y) * size_t(rect.width) * bpp);
        progress.Show(from + (to - from) * double(y + part.height) / double(rect.height));
    }
}

// The layer's bytes as it holds them now, in its own format.
std::vector<uint8_t> ReadBack(int32_t drawable, Progress& progress, double from, double to, const void*& format,
                              int32_t& width, int32_t& height) {
    LayerBuffer layer(gimp_drawable_get_buffer(drawable));
    if (!layer.buffer) throw HostError("cannot read the layer" + PdbError());
    const LayerFormat own(layer.buffer);
    std::vector<uint8_t> bytes(size_t(layer.rect.width) * size_t(layer.rect.height) * size_t(own.bpp));
    InBands(layer.rect, size_t(own.bpp), bytes.data(), progress, from, to, [&](const GeglRectangle& part, uint8_t* into) {
        gegl_buffer_get(layer.buffer, &part, 1.0, own.format, into, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    });
    format = own.format;
    width = layer.rect.width;
    height = layer.rect.height;
    return bytes;
}

}  // namespace

void GimpHost::CheckLayer(const char* what) const {
    if (!gimp_item_is_valid(drawable_)) throw HostError(std::string(what) + ": the layer is no longer in GIMP");
}

ImageSize GimpHost::Size() {
    CheckLayer("the layer's size");
    return {gimp_drawable_width(drawable_), gimp_drawable_height(drawable_)};
}

void GimpHost::ReadLayer() {
    CheckLayer("the layer");
    Progress progress("Quillon: reading the layer");
    read_ = ReadBack(drawable_, progress, 0.0, 1.0, readFormat_, readWidth_, readHeight_);
    KeyLayer(read_, readFormat_, readWidth_, readHeight_);
    readAhead_ = true;
}

// XXH3 rather than SHA-256: an 8192 x 8192 RGBA layer hashes in well under a
// tenth of a second instead of seconds, and the key only has to tell layers
// apart, not resist anyone.
void GimpHost::KeyLayer(const std::vector<uint8_t>& bytes, const void* format, int32_t width, int32_t height) {
    const std::string head = std::to_string(width) + "x" + std::to_string(height) + " " +
                             babl_get_name(static_cast<const Babl*>(format)) + "\n";
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_128bits_reset(&state);
    XXH3_128bits_update(&state, head.data(), head.size());
    XXH3_128bits_update(&state, bytes.data(), bytes.size());
    XXH128_canonical_t canonical;
    XXH128_canonicalFromHash(&canonical, XXH3_128bits_digest(&state));
    static const char kDigits[] = "0123456789abcdef";
    layerKey_.clear();
    for (const unsigned char c : canonical.digest) {
        layerKey_ += kDigits[c >> 4];
        layerKey_ += kDigits[c & 15];
    }
}

RgbPlanes GimpHost::TakeImage() {
    if (muted_ && !baseR_.empty()) return {baseR_, baseG_, baseB_};
    CheckLayer("the layer");
    if (!readAhead_) ReadLayer();
    readAhead_ = false;
    const bool grey = gimp_drawable_is_gray(drawable_);
    std::vector<uint8_t> taken = std::move(read_);
    read_.clear();
    const Babl* format = static_cast<const Babl*>(readFormat_);
    const int32_t w = readWidth_, h = readHeight_;
    const size_t count = size_t(w) * size_t(h);
    // The same conversion GEGL makes when asked for 8-bit pixels; for an
    // 8-bit layer it copies.
    const int components = grey ? 1 : 3;
    std::vector<uint8_t> pixels(count * size_t(components));
    babl_process(babl_fish(format, EightBit(grey, false)), taken.data(), pixels.data(), long(count));
    RgbPlanes planes{ChannelOf(pixels.data(), w, h, components, 0), ChannelOf(pixels.data(), w, h, components, 1),
                     ChannelOf(pixels.data(), w, h, components, 2)};
    TakeCover(taken, format, grey, w, h);
    base_ = std::move(taken);
    baseFormat_ = format;
    baseR_ = planes.r;
    baseG_ = planes.g;
    baseB_ = planes.b;
    return planes;
}

void GimpHost::TakeCover(const std::vector<uint8_t>& taken, const void* format, bool grey, int32_t width,
                         int32_t height) {
    cover_ = ImageCover{};
    const size_t count = size_t(width) * size_t(height);
    const Babl* own = static_cast<const Babl*>(format);
    if (babl_format_has_alpha(own)) {
        const int components = grey ? 2 : 4;
        std::vector<uint8_t> pixels(count * size_t(components));
        babl_process(babl_fish(own, EightBit(grey, true)), taken.data(), pixels.data(), long(count));
        cover_.alpha = Plane(width, height);
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t* from = pixels.data() + size_t(y) * size_t(width) * size_t(components) + (components - 1);
            uint8_t* to = cover_.alpha.row(y);
            for (int32_t x = 0; x < width; ++x) to[x] = from[size_t(x) * size_t(components)];
        }
    }
    const std::vector<float> mask = SelectionMask(width, height);
    if (!mask.empty()) {
        cover_.selection = Plane(width, height);
        for (int32_t y = 0; y < height; ++y) {
            uint8_t* to = cover_.selection.row(y);
            for (int32_t x = 0; x < width; ++x)
                to[x] = uint8_t(std::lround(std::clamp(mask[size_t(y) * size_t(width) + size_t(x)], 0.0f, 1.0f) * 255.0f));
        }
    }
}

uint64_t GimpHost::ParentWindow() {
    const gint32 display = gimp_default_display();
    if (display <= 0 || !gimp_display_is_valid(display)) return 0;
    const gint handle = gimp_display_get_window_handle(display);
    return handle > 0 ? uint64_t(guint32(handle)) : 0;
}

std::optional<std::array<uint8_t, 3>> GimpHost::PaintColour() {
    GimpRGB colour;
    if (!gimp_context_get_foreground(&colour)) return std::nullopt;
    guchar r = 0, g = 0, b = 0;
    gimp_rgb_get_uchar(&colour, &r, &g, &b);
    return std::array<uint8_t, 3>{r, g, b};
}

Plane GimpHost::Paper() {
    gchar* name = gimp_context_get_pattern();
    Plane paper;
    if (name && *name) {
        gint width = 0, height = 0, bpp = 0, count = 0;
        guint8* bytes = nullptr;
        if (gimp_pattern_get_pixels(name, &width, &height, &bpp, &count, &bytes) && bytes && width > 0 &&
            height > 0 && bpp >= 1 && bpp <= 4 && count >= width * height * bpp)
            paper = PatternToGrey(bytes, width, height, bpp);
        g_free(bytes);
    }
    g_free(name);
    return paper.empty() ? MakePaperGrain(128, 128) : paper;
}

void GimpHost::PutImage(const Plane& r, const Plane& g, const Plane& b, const OverwriteQuestion& overwrite) {
    if (muted_) return;
    CheckLayer("the image back");
    if (r.empty() || g.width() != r.width() || b.width() != r.width() || g.height() != r.height() ||
        b.height() != r.height())
        throw HostError("the image sent back is not three planes of one size");
    if (WriteBack(r, g, b, overwrite)) {
        ++saves_;
        gimp_displays_flush();
    }
}

std::vector<float> GimpHost::SelectionMask(int32_t width, int32_t height) const {
    const int32_t image = gimp_item_get_image(drawable_);
    if (gimp_selection_is_empty(image)) return {};
    LayerBuffer selection(gimp_drawable_get_buffer(gimp_image_get_selection(image)));
    if (!selection.buffer) throw HostError("cannot read the selection" + PdbError());
    gint x = 0, y = 0;
    gimp_drawable_offsets(drawable_, &x, &y);
    std::vector<float> mask(size_t(width) * size_t(height));
    const GeglRectangle rect{x, y, width, height};
    gegl_buffer_get(selection.buffer, &rect, 1.0, babl_format("Y float"), mask.data(), GEGL_AUTO_ROWSTRIDE,
                    GEGL_ABYSS_NONE);
    return mask;
}

// The layer is read once, in its own format; the painted pixels take the
// planes' colour converted to it, and the layer goes through its shadow
// buffer, which GIMP merges only where the selection lets it.
bool GimpHost::WriteBack(const Plane& r, const Plane& g, const Plane& b, const OverwriteQuestion& overwrite) {
    const int32_t width = gimp_drawable_width(drawable_), height = gimp_drawable_height(drawable_);
    if (r.width() != width || r.height() != height)
        throw HostError("the layer is now " + std::to_string(width) + " x " + std::to_string(height) +
                        ", the image sent is " + std::to_string(r.width()) + " x " + std::to_string(r.height()));
    if (baseR_.width() != width || baseR_.height() != height)
        throw HostError("the layer was not taken at its present size");
    const bool grey = gimp_drawable_is_gray(drawable_);

    LayerBuffer layer(gimp_drawable_get_buffer(drawable_));
    if (!layer.buffer) throw HostError("cannot read the layer" + PdbError());
    const LayerFormat own(layer.buffer);
    const GeglRectangle rect = layer.rect;
    const size_t count = size_t(rect.width) * size_t(rect.height);
    std::vector<uint8_t> now(count * size_t(own.bpp));
    // Reading, writing, and reading what GIMP merged share the bar.
    Progress progress("Quillon: writing the layer");
    InBands(rect, size_t(own.bpp), now.data(), progress, 0.0, 0.4, [&](const GeglRectangle& part, uint8_t* to) {
        gegl_buffer_get(layer.buffer, &part, 1.0, own.format, to, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    });

    const std::vector<float> mask = SelectionMask(width, height);
    // A layer whose format GIMP changed meanwhile (a new precision) was
    // changed by GIMP everywhere.
    const bool sameFormat = own.format == baseFormat_ && base_.size() == now.size();
    SendPlan plan = PlanSend(baseR_, baseG_, baseB_, r, g, b, grey, sameFormat ? base_.data() : nullptr, now.data(),
                             own.bpp, mask.empty() ? nullptr : mask.data());
    if (plan.conflicts > 0) SettleConflicts(plan, overwrite && overwrite(plan.conflicts));
    if (plan.written == 0) {
        // Nothing of the painting goes in: no undo step, the image stays clean.
        KeyLayer(now, own.format, rect.width, rect.height);
        AdvanceBase(plan, r, g, b, baseR_, baseG_, baseB_);
        KeepSettled(plan, now, own.format);
        return false;
    }

    const std::vector<uint8_t> colours = WrittenColours(plan, r, g, b, (grey ? 1 : 3) + (own.alphaBytes ? 1 : 0));
    std::vector<uint8_t> converted(size_t(plan.written) * size_t(own.bpp));
    babl_process(babl_fish(EightBit(grey, own.alphaBytes != 0), own.format), colours.data(), converted.data(),
                 long(plan.written));
    PutWritten(plan, converted.data(), now.data(), own.bpp, own.alphaBytes);

    LayerBuffer shadow(gimp_drawable_get_shadow_buffer(drawable_));
    if (!shadow.buffer) throw HostError("cannot write the layer" + PdbError());
    InBands(rect, size_t(own.bpp), now.data(), progress, 0.4, 0.7, [&](const GeglRectangle& part, uint8_t* from) {
        gegl_buffer_set(shadow.buffer, &part, 0, own.format, from, GEGL_AUTO_ROWSTRIDE);
    });
    gegl_buffer_flush(shadow.buffer);

    const int32_t image = gimp_item_get_image(drawable_);
    gimp_image_undo_group_start(image);
    const bool merged = gimp_drawable_merge_shadow(drawable_, TRUE);
    const WrittenArea box = WrittenBox(plan, width);
    gimp_drawable_update(drawable_, box.x, box.y, box.width, box.height);
    gimp_image_undo_group_end(image);
    if (!merged) throw HostError("cannot write the layer" + PdbError());
    // GIMP merges the shadow through the selection, partly where it is
    // feathered: what the layer now holds is read once more, not guessed.
    {
        const void* heldFormat = nullptr;
        int32_t heldWidth = 0, heldHeight = 0;
        const std::vector<uint8_t> held = ReadBack(drawable_, progress, 0.7, 1.0, heldFormat, heldWidth, heldHeight);
        KeyLayer(held, heldFormat, heldWidth, heldHeight);
    }
    AdvanceBase(plan, r, g, b, baseR_, baseG_, baseB_);
    KeepSettled(plan, now, own.format);
    return true;
}

// The settled pixels' bytes become the base: what was written, and what GIMP
// changed where the painting gave way. Everything else keeps the bytes
// Quillon took, so that GIMP's edits there are still seen as GIMP's.
void GimpHost::KeepSettled(const SendPlan& plan, std::vector<uint8_t>& now, const void* format) {
    if (format != baseFormat_ || base_.size() != now.size()) {
        // Every pixel was GIMP's to decide (see WriteBack): what it holds now is the base.
        base_ = std::move(now);
        baseFormat_ = format;
        return;
    }
    const size_t bpp = now.size() / plan.fate.size();
    for (size_t i = 0; i < plan.fate.size(); ++i)
        if (plan.fate[i] == SendPlan::Written || plan.fate[i] == SendPlan::Conflict)
            std::memcpy(base_.data() + i * bpp, now.data() + i * bpp, bpp);
}

}  // namespace quillon
