#include "host/gimp/gimp_host.h"

#include <libgimp/gimp.h>

#include <string>
#include <vector>

#include "host/paper_grain.h"
#include "host/gimp/gimp_pixels.h"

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

void GimpHost::CheckLayer(const char* operation) const {
    if (!gimp_item_is_valid(drawable_))
        throw HostError(std::string(operation) + ": the layer is no longer in GIMP");
}

double GimpHost::Tarn_BufferWidth() {
    CheckLayer("Tarn_BufferWidth");
    return gimp_drawable_width(drawable_);
}

double GimpHost::Tarn_BufferHeight() {
    CheckLayer("Tarn_BufferHeight");
    return gimp_drawable_height(drawable_);
}

// Every call reads the layer's current pixels: Get image sees GIMP's edits.
Plane GimpHost::Channel(int channel, const char* operation) const {
    CheckLayer(operation);
    const bool grey = gimp_drawable_is_gray(drawable_);
    LayerBuffer layer(gimp_drawable_get_buffer(drawable_));
    if (!layer.buffer) throw HostError(std::string(operation) + ": cannot read the layer" + PdbError());
    const int components = grey ? 1 : 3;
    std::vector<uint8_t> pixels(size_t(layer.rect.width) * size_t(layer.rect.height) * components);
    gegl_buffer_get(layer.buffer, &layer.rect, 1.0, babl_format(grey ? "Y' u8" : "R'G'B' u8"), pixels.data(),
                    GEGL_AUTO_ROWSTRIDE, GEGL_ABYSS_NONE);
    return ChannelOf(pixels.data(), layer.rect.width, layer.rect.height, components, channel);
}

Plane GimpHost::Tarn_GetRBuffer() { return Channel(0, "Tarn_GetRBuffer"); }
Plane GimpHost::Tarn_GetGBuffer() { return Channel(1, "Tarn_GetGBuffer"); }
Plane GimpHost::Tarn_GetBBuffer() { return Channel(2, "Tarn_GetBBuffer"); }

// GIMP's active pattern as grey levels; without one, the built-in grain.
Plane GimpHost::Paper() const {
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

double GimpHost::Tarn_GetPaperWidth() { return Paper().width(); }
double GimpHost::tarn_GetPaperHeight() { return Paper().height(); }
Plane GimpHost::Tarn_GetPaper() { return Paper(); }

void GimpHost::Tarn_SendFormObject(HostWindow*& form, int16_t& /*zero*/) {
    CheckLayer("Tarn_SendFormObject");
    if (form) form->ShowFromHost();
}

// GIMP keeps its own undo: the merge that follows becomes an undo step.
void GimpHost::Tarn_SaveUndo() {
    CheckLayer("Tarn_SaveUndo");
    undoAsked_ = true;
}

void GimpHost::Tarn_SetRbuffer(Plane& plane) { CheckLayer("Tarn_SetRbuffer"); sentR_ = plane; }
void GimpHost::Tarn_SetGbuffer(Plane& plane) { CheckLayer("Tarn_SetGbuffer"); sentG_ = plane; }
void GimpHost::Tarn_SetBbuffer(Plane& plane) { CheckLayer("Tarn_SetBbuffer"); sentB_ = plane; }

void GimpHost::tarn_Refresh() {
    CheckLayer("tarn_Refresh");
    const bool complete = !sentR_.empty() && sentG_.width() == sentR_.width() && sentB_.width() == sentR_.width() &&
                          sentG_.height() == sentR_.height() && sentB_.height() == sentR_.height();
    if (complete) {
        // Taken out first: a failed write leaves nothing behind for the next refresh.
        const Plane r = std::move(sentR_), g = std::move(sentG_), b = std::move(sentB_);
        sentR_ = sentG_ = sentB_ = Plane();
        const bool undo = undoAsked_;
        undoAsked_ = false;
        WriteBack(r, g, b, undo);
        ++saves_;
    }
    gimp_displays_flush();
}

// The planes go into the layer's shadow buffer with the layer's own alpha, and
// the merge writes them only where GIMP's selection lets it.
void GimpHost::WriteBack(const Plane& r, const Plane& g, const Plane& b, bool undo) {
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
    const bool merged = gimp_drawable_merge_shadow(drawable_, undo);
    gimp_drawable_update(drawable_, 0, 0, width, height);
    gimp_image_undo_group_end(image);
    if (!merged) throw HostError("cannot write the layer" + PdbError());
}

std::string GimpHost::Tarn_WallpaperFilename() { throw HostError("GIMP offers no wallpaper"); }

}  // namespace quillon
