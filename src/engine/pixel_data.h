// The 32-bit pixel buffer the colour key works on, and views over bitmap
// memory in any of the bitmap's depths.
//
// TPixelData is a plain record copied by value: only a record whose OwnsData
// is 1 releases its memory (FreePixelData); copies and views never do.
// PixelDataGuard frees an owned record on every exit path.
#pragma once

#include <cstdint>

#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

namespace velumbra {

// Messages of the pixel buffer's errors, for units that raise the same ones.
inline constexpr char kPixelFormatNotSupported[] =
    "Does not support the pixel format images.";
inline constexpr char kScanLineAllocationFailed[] =
    "Scan line image memory allocation failed.";

struct TPixelData {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t Stride = 0;  // bytes from one row in memory to the next; > 0
  uint32_t Format =
      0;  // bits per pixel in bits 8..15; 5 in bits 0..7 for 5-5-5
  uint8_t* Scan0 = nullptr;  // first row in memory
  uint8_t BottomUp = 0;  // 1: the first row in memory is the image's bottom row
  uint8_t OwnsData = 0;  // 1: Scan0 was allocated by NewPixelData
};

// Fills every field; stride 0 means the bitmap row rule. Refuses format
// ordinals outside 1..7 with "Does not support the pixel format images."
// before writing anything; OwnsData becomes 0.
void InitPixelData(int width, int height, int stride, uint8_t* scan0,
                   int formatOrdinal, bool bottomUp, TPixelData& data);
// An owned, zero-filled, top-down buffer. A width or height below 1
// allocates nothing and leaves the record invalid. Memory that cannot be had
// raises OutOfMemoryError "Scan line image memory allocation failed.".
void NewPixelData(int width, int height, int formatOrdinal, TPixelData& data);
// An owned 32-bit buffer filled with the 32-bit value `color`.
void CreatePixelData(int width, int height, uint32_t color, TPixelData& data);
// Writes `value` into the first Width pixels of every row of a 32-bit buffer.
void FillPixelData(TPixelData& data, uint32_t value);
// A bottom-up view over the bitmap's own memory. Asking for the memory turns
// a pfDevice bitmap into pf32bit.
void DescribeBitmap(Bitmap& bitmap, TPixelData& data);
// A new owned 32-bit top-down buffer holding the graphic's pixels; a graphic
// that is not a bitmap is converted through a temporary bitmap. An empty
// graphic raises "Does not support the pixel format images.". If the
// conversion fails after the buffer was made, the record still owns it.
void GetBitmapPixelData(Graphic& graphic, TPixelData& data);
// Writes a valid 32-bit buffer into a bitmap, top row to top row; an empty
// bitmap first takes the buffer's size. 24- and 32-bit bitmaps take the bytes
// directly; 1- to 16-bit bitmaps through the toolkit's pixel conversion
// (nearest palette entry, channels rounded down). An invalid buffer or no
// target raises "Empty image data structure.".
void PixelDataToBitmap(const TPixelData& data, Bitmap* target);
// Releases owned memory; harmless on views and when called twice.
void FreePixelData(TPixelData& data);
bool PixelDataIsValid(const TPixelData& data);

// The two copies between records: the smaller width and height are copied,
// the source from its first row in memory; the target in memory order when
// both records have the same BottomUp, else from its last row in memory
// backwards (so a top-down buffer and bottom-up bitmap memory pair image rows
// from the top).
//
// convertPixelsTo32: any accepted source layout into a valid 32-bit target.
// `palette` (256 values $00RRGGBB) is needed by 4- and 8-bit sources; 1-bit
// sources are black and white whatever their palette. Formats without alpha
// give alpha 255.
void convertPixelsTo32(const TPixelData& source, const TPixelData& target,
                       const uint32_t* palette);
// copyPixelsFrom32: a valid 32-bit source into a 24-bit target (alpha
// dropped) or a 32-bit target (copied unchanged).
void copyPixelsFrom32(const TPixelData& source, const TPixelData& target);

// Frees the record it watches when it goes out of scope.
class PixelDataGuard {
 public:
  explicit PixelDataGuard(TPixelData& data) : data_(data) {}
  ~PixelDataGuard() { FreePixelData(data_); }
  PixelDataGuard(const PixelDataGuard&) = delete;
  PixelDataGuard& operator=(const PixelDataGuard&) = delete;

 private:
  TPixelData& data_;
};

}  // namespace velumbra
