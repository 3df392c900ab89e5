// Windows metafiles: EMF (with or without EMF+ records), WMF and placeable
// WMF, read by content whatever the file is named, and drawn to pixels by
// libraries made for them: EMF through libemf2svg, WMF through libwmf's SVG
// device, and either SVG rasterised by librsvg (cairo). We interpret no
// drawing record ourselves; we only screen the record structure first.
//
// Size, in pixels at 96 per inch, rounded to the nearest:
// - EMF: the header's frame (rclFrame, hundredths of a millimetre),
//   width = (right - left) * 96 / 2540; when the frame is empty or inverted,
//   the header's bounds (rclBounds, device pixels, inclusive) instead.
// - Placeable WMF: its bounds in logical units at its units per inch,
//   width = (right - left) * 96 / unitsPerInch.
// - Plain WMF (no bounds of its own): the bounds of what it draws, as libwmf
//   measures them.
// A size that rounds to 0 on a side fails ("has a frame of zero size"), so
// does a side above kMaxMetafileSide; the pixel budget (toolkit/pixel_limit.h)
// and the decode memory limit apply as to any image.
//
// Hostile input: before a library sees the data, every record's size is
// checked against the file (at least 8 / 6 bytes, inside the file, EMF sizes
// a multiple of 4), the header's record count and byte count against the
// data, the record count against kMaxMetafileRecords, the last record must
// be the end-of-file record, and the offsets and counts inside the records
// the libraries follow blindly (point lists, text, bitmaps) must lie inside
// their record. What is not painted stays transparent (alpha 0).
//
// The libraries still fail on some damaged records that pass these checks
// (aborts, overruns), and load dozens of shared objects, so they draw in a
// short-lived helper program, velumbra-metafile (imaging/metafile_exchange.h),
// limited to kRenderCpuSeconds of CPU and a memory budget; a helper that
// dies or outlasts kRenderWallSeconds is a failed load, never a crash of
// ours. The programs themselves never load the libraries. Without the
// helper, metafiles fail to load with a message naming it; every other
// format works.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "imaging/decoded_image.h"

namespace velumbra {

inline constexpr int kMaxMetafileSide = 16384;
// A few thousand records make a typical page; a million is far beyond any
// real drawing and keeps the SVG the libraries produce in bounds.
inline constexpr uint32_t kMaxMetafileRecords = 1'000'000;
inline constexpr int kRenderCpuSeconds = 20;
inline constexpr int kRenderWallSeconds = 60;

enum class MetafileKind { Emf, Wmf, PlaceableWmf };

struct MetafileLayout {
  MetafileKind kind = MetafileKind::Emf;
  // Pixel size from the file's own frame; 0 x 0 for a plain WMF, whose
  // size comes from what it draws.
  int width = 0;
  int height = 0;
  uint32_t records = 0;
};

// Screens the bytes of a metafile (as sniffImageFormat recognises it) and
// returns its kind and frame. Damaged, truncated or lying data raises
// ImageDecodeError GenericError naming `name`; a frame over the limits
// raises OutOfMemory.
MetafileLayout screenMetafile(std::span<const uint8_t> bytes,
                              const std::string& name);

// Refuses a drawing size as the screening does: GenericError for a side
// of 0, OutOfMemory above kMaxMetafileSide, and the checks of
// checkDeclaredSize (the pixel budget, the memory limit).
void checkMetafileFrame(const char* format, const std::string& name,
                        int64_t width, int64_t height, size_t dataBytes);

// The drawing helper for the executable at `program`: beside it, else in
// ../libexec/velumbra/ from its folder (where the package installs it, and
// where the build tree puts it), else the build tree's own helper when the
// executable links its location (the test executables do); "" when none of
// these is an executable file.
std::string findMetafileHelper(const std::string& program);

// Screens and renders the metafile: a pf32bit bitmap of the size above with
// straight alpha (hasAlpha), transparent where nothing is drawn. Errors as
// screenMetafile, plus GenericError when a library refuses the data.
// Safe to call from several threads.
DecodedImage decodeMetafile(std::span<const uint8_t> bytes,
                            const std::string& name);

}  // namespace velumbra
