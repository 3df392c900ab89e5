/*
 * Turns screened metafile records into a pf32bit bitmap in two stages: EMF goes to SVG text
 * through emf2svg, plain and placeable WMF through libwmf's SVG device, and rasterise draws that
 * SVG with librsvg onto a cairo ARGB32 surface, then un-premultiplies it into the bitmap.
 * renderMetafile picks the converter by layout.kind and must convert before rasterising, since
 * wmfToSvg may write the measured size of a plain WMF into layout. Library objects are held by
 * unique_ptr with a matching deleter, or destroyed by a local fail lambda, before a decode error
 * is thrown.
 */
#include "metafile/metafile_renderer.h"

#include <cairo.h>
#include <emf2svg.h>
#include <librsvg/rsvg.h>
#include <libwmf/api.h>
#include <libwmf/svg.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "imaging/decoded_image.h"

namespace velumbra {
namespace {

// A placeable WMF's header field at `at`, little-endian.
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  // Low byte first; `at` and `at + 1` must lie inside the span, as operator[] does no bounds
  // check.
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
// The same two bytes read as a signed coordinate, so a stored 0xFFFF reads as -1.
int16_t s16(std::span<const uint8_t> b, size_t at) {
  return static_cast<int16_t>(le16(b, at));
}

// Each deleter hands an object to the library call that frees it, so unique_ptr releases it on
// return and on a throw alike.
struct FreeDeleter {
  void operator()(char* p) const { std::free(p); }
};
struct GErrorDeleter {
  void operator()(GError* e) const { g_error_free(e); }
};
struct HandleDeleter {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoDeleter {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

std::string emfToSvg(std::span<const uint8_t> bytes, const std::string& name,
                     const MetafileLayout& layout) {
  std::vector<char> data(bytes.begin(), bytes.end());
  char nameSpace[] = "";
  generatorOptions options{};
  options.nameSpace = nameSpace;
  options.emfplus = true;
  options.svgDelimiter = true;
  options.imgWidth = layout.width;
  options.imgHeight = layout.height;
  char* out = nullptr;
  size_t length = 0;
  const int ok = emf2svg(data.data(), data.size(), &out, &length, &options);
  // Taken into ownership before the check, so the text is freed even when the call fails after
  // returning some.
  std::unique_ptr<char, FreeDeleter> owned(out);
  if (!ok || !out) {
    throwDecodeError(GpStatus::GenericError, "EMF", name,
                     "libemf2svg could not convert its records");
  }
  return std::string(out, length);
}

std::string wmfToSvg(std::span<const uint8_t> bytes, const std::string& name,
                     MetafileLayout& layout) {
  std::vector<unsigned char> data(bytes.begin(), bytes.end());
  wmfAPI_Options options{};
  options.function = wmf_svg_function;
  const unsigned long flags = WMF_OPT_FUNCTION | WMF_OPT_IGNORE_NONFATAL |
                              WMF_OPT_NO_ERROR | WMF_OPT_NO_DEBUG;
  wmfAPI* api = nullptr;
  // api stays null until creation succeeds; fail destroys it when it exists and then throws, so no
  // failure path below leaks it.
  const auto fail = [&](const char* why) {
    if (api) wmf_api_destroy(api);
    throwDecodeError(GpStatus::GenericError, "WMF", name, why);
  };
  if (wmf_api_create(&api, flags, &options) != wmf_E_None) {
    fail("libwmf could not start");
  }
  if (wmf_mem_open(api, data.data(), static_cast<long>(data.size())) !=
      wmf_E_None) {
    fail("libwmf could not read its header");
  }
  wmfD_Rect bbox{};
  if (wmf_scan(api, 0, &bbox) != wmf_E_None) {
    fail("libwmf could not read its records");
  }
  if (layout.kind == MetafileKind::PlaceableWmf) {
    // libwmf's device space is in points; show the placeable bounds, not
    // just what the records reach.
    const double scale = 72.0 / le16(bytes, 14);
    // Offsets 6 to 12 hold the left, top, right and bottom bounds and 14 the units per inch: at
    // 1440 units, scale is 72 / 1440 = 0.05, so a right bound of 2880 becomes 144 points.
    bbox.TL.x = static_cast<float>(s16(bytes, 6) * scale);
    bbox.TL.y = static_cast<float>(s16(bytes, 8) * scale);
    bbox.BR.x = static_cast<float>(s16(bytes, 10) * scale);
    bbox.BR.y = static_cast<float>(s16(bytes, 12) * scale);
  }
  // Zero width marks a plain WMF whose size was left open; it is measured at 96 dpi both ways and
  // passed to checkMetafileFrame before being narrowed to int and stored back into layout.
  if (layout.width == 0) {
    unsigned int width = 0, height = 0;
    wmf_display_size(api, &width, &height, 96, 96);
    checkMetafileFrame("WMF", name, width, height, bytes.size());
    layout.width = static_cast<int>(width);
    layout.height = static_cast<int>(height);
  }
  // The SVG device is set up between scan and play: a fresh memory stream, the bounds chosen
  // above, the pixel size, and embedded images inlined into the text, the only thing librsvg
  // receives.
  wmf_svg_t* device = WMF_SVG_GetData(api);
  device->out = wmf_stream_create(api, nullptr);
  device->Description = nullptr;
  device->bbox = bbox;
  device->width = static_cast<unsigned>(layout.width);
  device->height = static_cast<unsigned>(layout.height);
  device->flags |= WMF_SVG_INLINE_IMAGES;
  const wmf_error_t played = wmf_play(api, 0, &bbox);
  char* text = nullptr;
  unsigned long length = 0;
  wmf_stream_destroy(api, device->out, &text, &length);
  // The stream's memory belongs to the API object.
  std::string svg = text ? std::string(text, length) : std::string();
  // svg is copied out first because fail destroys api, and with it the stream's text.
  if (played != wmf_E_None || svg.empty()) fail("libwmf could not draw it");
  wmf_api_destroy(api);
  return svg;
}

// Draws the SVG scaled to width x height onto transparent pixels.
Bitmap rasterise(const std::string& svg, const char* format,
                 const std::string& name, int width, int height) {
  const auto fail = [&](const std::string& why) {
    throwDecodeError(GpStatus::GenericError, format, name, why);
  };
  GError* rawError = nullptr;
  std::unique_ptr<RsvgHandle, HandleDeleter> handle(rsvg_handle_new_from_data(
      reinterpret_cast<const guint8*>(svg.data()), svg.size(), &rawError));
  std::unique_ptr<GError, GErrorDeleter> error(rawError);
  if (!handle) fail("librsvg could not read its drawing");
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) {
    throwDecodeError(GpStatus::OutOfMemory, format, name, "not enough memory");
  }
  std::unique_ptr<cairo_t, CairoDeleter> cr(cairo_create(surface.get()));
  gdouble naturalWidth = 0, naturalHeight = 0;
  RsvgRectangle viewport{0, 0, double(width), double(height)};
  // With an intrinsic size, e.g. 200 x 100 drawn at 400 x 400, cairo scales x by 2 and y by 4 and
  // the viewport is the natural size, so the drawing is stretched to fill the frame; otherwise the
  // document is fitted to the whole frame.
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &naturalWidth,
                                               &naturalHeight) &&
      naturalWidth > 0 && naturalHeight > 0) {
    cairo_scale(cr.get(), width / naturalWidth, height / naturalHeight);
    viewport = {0, 0, naturalWidth, naturalHeight};
  }
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport,
                                   &rawError)) {
    error.reset(rawError);
    fail("librsvg could not draw it");
  }
  cairo_surface_flush(surface.get());

  // Cairo's ARGB32 is premultiplied; the bitmap takes straight alpha.
  Bitmap bitmap(width, height, PixelFormat::pf32bit);
  const uint8_t* pixels = cairo_image_surface_get_data(surface.get());
  const int stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < height; ++y) {
    const auto* in = reinterpret_cast<const uint32_t*>(pixels + y * stride);
    auto* out = reinterpret_cast<uint32_t*>(bitmap.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const uint32_t p = in[x];
      const uint32_t a = p >> 24;
      // Opaque pixels are already straight; fully transparent ones become all zero.
      if (a == 255 || a == 0) {
        out[x] = a ? p : 0;
        continue;
      }
      uint32_t straight = a << 24;
      for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t c = (p >> shift) & 0xFF;
        // Rounded division by alpha: a = 128 and c = 64 give (16320 + 64) / 128 = 128; min clamps
        // channels that exceed alpha.
        straight |= std::min<uint32_t>(255, (c * 255 + a / 2) / a) << shift;
      }
      out[x] = straight;
    }
  }
  return bitmap;
}

}  // namespace

Bitmap renderMetafile(std::span<const uint8_t> records,
                      const std::string& name, MetafileLayout& layout) {
  // Every kind other than Emf, plain or placeable WMF, goes through libwmf; layout is passed on by
  // reference so the size wmfToSvg measures reaches rasterise.
  const bool enhanced = layout.kind == MetafileKind::Emf;
  const std::string svg = enhanced ? emfToSvg(records, name, layout)
                                   : wmfToSvg(records, name, layout);
  return rasterise(svg, enhanced ? "EMF" : "WMF", name, layout.width,
                   layout.height);
}

}  // namespace velumbra
