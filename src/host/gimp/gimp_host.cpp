#include "host/gimp/gimp_host.h"

#include <libgimp/gimp.h>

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

bool Is8BitGamma(int32_t drawable) {
    return gimp_image_get_precision(gimp_item_get_image(drawable)) == GIMP_PRECISION_U8_GAMMA;
}

}  // namespace

void GimpHost::CheckLayer(const char* what) const {
    if (!gimp_item_is_valid(drawable_)) throw HostError(std::string(what) + ": the layer is no longer in GIMP");
}

ImageSize GimpHost::Size() {
    CheckLayer("the layer's size");
    return {gimp_drawable_width(drawable_), gimp_drawable_height(drawable_)};
}

RgbPlanes GimpHost::TakeImage() {
    CheckLayer("the layer");
    const bool grey = gimp_drawable_is_gray(drawable_);
    LayerBuffer layer(gimp_drawable_get_buffer(drawable_));
    if (!layer.buffer) throw HostError("cannot read the layer" + PdbError());
    const int components = grey ? 1 : 3;
    std::vector<uint8_t> pixels(size_t(layer.rect.width) * size_t(layer.rect.height) * components);
    gegl_buffer_get(layer.buffer, &layer.rect, 1.0, babl_format(grey ? "Y' u8" : "R'G'B' u8"), pixels.data(),
                    GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    const int32_t w = layer.rect.width, h = layer.rect.height;
    return {ChannelOf(pixels.data(), w, h, components, 0), ChannelOf(pixels.data(), w, h, components, 1),
            ChannelOf(pixels.data(), w, h, components, 2)};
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

void GimpHost::PutImage(const Plane& r, const Plane& g, const Plane& b) {
    CheckLayer("the image back");
    if (r.empty() || g.width() != r.width() || b.width() != r.width() || g.height() != r.height() ||
        b.height() != r.height())
        throw HostError("the image sent back is not three planes of one size");
    WriteBack(r, g, b);
    ++saves_;
    gimp_displays_flush();
}

// The planes go into the layer's shadow buffer with the layer's own alpha, and
// the merge writes them only where GIMP's selection lets it.
void GimpHost::WriteBack(const Plane& r, const Plane& g, const Plane& b) {
    const int32_t width = gimp_drawable_width(drawable_), height = gimp_drawable_height(drawable_);
    if (r.width() != width || r.height() != height)
        throw HostError("the layer is now " + std::to_string(width) + " x " + std::to_string(height) +
                        ", the image sent is " + std::to_string(r.width()) + " x " + std::to_string(r.height()));
    const bool grey = gimp_drawable_is_gray(drawable_);
    const bool alpha = gimp_drawable_has_alpha(drawable_);
    const bool bytes = Is8BitGamma(drawable_);
    const int components = (grey ? 1 : 3) + (alpha ? 1 : 0);
    const std::string name = std::string(grey ? "Y'" : "R'G'B'") + (alpha ? "A" : "") + (bytes ? " u8" : " float");
    const Babl* format = babl_format(name.c_str());

    LayerBuffer layer(gimp_drawable_get_buffer(drawable_));
    if (!layer.buffer) throw HostError("cannot read the layer" + PdbError());
    const GeglRectangle rect = layer.rect;
    const size_t count = size_t(rect.width) * size_t(rect.height);
    std::vector<uint8_t> u8;
    std::vector<float> f32;
    void* data = nullptr;
    if (bytes) {
        u8.resize(count * components);
        data = u8.data();
    } else {
        f32.resize(count * components);
        data = f32.data();
    }
    // Read back first, so that alpha is written exactly as it was.
    gegl_buffer_get(layer.buffer, &rect, 1.0, format, data, GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    if (bytes) {
        PutColour(r, g, b, u8.data(), components);
    } else {
        std::vector<uint8_t> colour(count * components);
        PutColour(r, g, b, colour.data(), components);
        const int colours = grey ? 1 : 3;
        for (size_t i = 0; i < count; ++i)
            for (int c = 0; c < colours; ++c) f32[i * components + c] = colour[i * components + c] / 255.0f;
    }

    LayerBuffer shadow(gimp_drawable_get_shadow_buffer(drawable_));
    if (!shadow.buffer) throw HostError("cannot write the layer" + PdbError());
    gegl_buffer_set(shadow.buffer, &rect, 0, format, data, GEGL_AUTO_ROWSTRIDE);
    gegl_buffer_flush(shadow.buffer);

    const int32_t image = gimp_item_get_image(drawable_);
    gimp_image_undo_group_start(image);
    const bool merged = gimp_drawable_merge_shadow(drawable_, TRUE);
    gimp_drawable_update(drawable_, 0, 0, width, height);
    gimp_image_undo_group_end(image);
    if (!merged) throw HostError("cannot write the layer" + PdbError());
}

}  // namespace quillon
