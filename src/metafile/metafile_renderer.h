// The drawing half of metafile loading, run only in the helper program
// velumbra-metafile: EMF through libemf2svg, WMF through libwmf's SVG
// device, and either SVG rasterised by librsvg (cairo).
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "imaging/metafile.h"
#include "toolkit/bitmap.h"

namespace velumbra {

// Draws screened `records` (the whole file up to its end-of-file record)
// at layout's size, onto transparent pixels: a pf32bit bitmap with
// straight alpha. A plain WMF's size (0 x 0 in `layout`) is measured from
// what it draws and stored in `layout`. Raises ImageDecodeError naming
// `name` when a library refuses the data or the size is over the limits.
Bitmap renderMetafile(std::span<const uint8_t> records,
                      const std::string& name, MetafileLayout& layout);

}  // namespace velumbra
