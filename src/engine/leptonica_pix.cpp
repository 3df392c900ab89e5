/*
 * Wraps Leptonica for the page analysis: message silencing done once, null pointers and non-zero
 * statuses turned into Error naming the step, and two 2 x 2 reductions into 32-bit Pix.
 * halfSizeColorPix reads the 24-bit page row pairs through halfSizeRow, and halvedColorPix
 * averages an existing 32-bit Pix with packed integer sums.
 */
#include "engine/leptonica_pix.h"

#include <mutex>

#include "engine/cleanup_kernels.h"
#include "toolkit/errors.h"

namespace velumbra {

void quietLeptonica() {
  static std::once_flag once;
  // call_once makes concurrent first callers wait until the severity is set; later calls only
  // check the flag.
  std::call_once(once, [] { setMsgSeverity(L_SEVERITY_NONE); });
}

PixPtr checkedPix(PIX* pix, const char* step) {
  if (pix == nullptr) {
    throw Error(formatMessage("Page analysis failed at %s.", step));
  }
  return PixPtr(pix);
}

void checkedStatus(l_ok status, const char* step) {
  if (status != 0) {
    throw Error(formatMessage("Page analysis failed at %s.", step));
  }
}

PixPtr halfSizeColorPix(const Bitmap& page) {
  quietLeptonica();
  const int width = page.width();
  const int height = page.height();
  // Rounds up: a width of 5 gives 3 columns, the last made from column 4 alone.
  const int halfWidth = (width + 1) / 2;
  const int halfHeight = (height + 1) / 2;
  PixPtr pix = checkedPix(pixCreate(halfWidth, halfHeight, 32),
                          "allocating the half-size page");
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int hy = 0; hy < halfHeight; ++hy) {
    const uint8_t* top = page.scanLine(2 * hy);
    // An odd last row pairs with itself: at height 5, hy 2 reads row 4 as both top and bottom.
    const uint8_t* bottom = 2 * hy + 1 < height ? page.scanLine(2 * hy + 1) : top;
    halfSizeRow(top, bottom, data + static_cast<ptrdiff_t>(hy) * wpl,
                static_cast<size_t>(width));
  }
  return pix;
}

PixPtr halvedColorPix(PIX* pix) {
  quietLeptonica();
  // Truncates, so an odd last row or column is dropped: a width of 5 gives 2.
  const int width = pixGetWidth(pix) / 2;
  const int height = pixGetHeight(pix) / 2;
  if (pixGetDepth(pix) != 32 || width < 1 || height < 1) {
    throw Error("Page analysis failed at reducing the page.");
  }
  PixPtr halved = checkedPix(pixCreateNoInit(width, height, 32),
                             "reducing the page");
  const int sourceWpl = pixGetWpl(pix);
  const int wpl = pixGetWpl(halved.get());
  const l_uint32* source = pixGetData(pix);
  l_uint32* data = pixGetData(halved.get());
  // Bytes 0 and 2 of a word, and 1 and 3 shifted down: four sums of up to
  // 1020 fit side by side in 16-bit halves.
  constexpr uint32_t kEvenBytes = 0x00FF00FFu;
  for (int y = 0; y < height; ++y) {
    // Rows are stepped by words per line, not width, because Leptonica may pad each line.
    const l_uint32* top = source + static_cast<ptrdiff_t>(2 * y) * sourceWpl;
    const l_uint32* bottom = top + sourceWpl;
    l_uint32* out = data + static_cast<ptrdiff_t>(y) * wpl;
    for (int x = 0; x < width; ++x) {
      const uint32_t a = top[2 * x], b = top[2 * x + 1];
      const uint32_t c = bottom[2 * x], d = bottom[2 * x + 1];
      const uint32_t even = (a & kEvenBytes) + (b & kEvenBytes) +
                            (c & kEvenBytes) + (d & kEvenBytes);
      const uint32_t odd = ((a >> 8) & kEvenBytes) + ((b >> 8) & kEvenBytes) +
                           ((c >> 8) & kEvenBytes) + ((d >> 8) & kEvenBytes);
      // Shifting by 2 divides each 16-bit sum by 4, rounding down, and the mask drops bits shifted
      // in from the half above: bytes 10, 11, 12 and 13 sum to 46, giving 11.
      out[x] = ((even >> 2) & kEvenBytes) | (((odd >> 2) & kEvenBytes) << 8);
    }
  }
  return halved;
}

}  // namespace velumbra
