#include "engine/leptonica_pix.h"

#include <mutex>

#include "toolkit/errors.h"

namespace velumbra {

void quietLeptonica() {
  static std::once_flag once;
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
  const int halfWidth = (width + 1) / 2;
  const int halfHeight = (height + 1) / 2;
  PixPtr pix = checkedPix(pixCreate(halfWidth, halfHeight, 32),
                          "allocating the half-size page");
  l_uint32* data = pixGetData(pix.get());
  const int wpl = pixGetWpl(pix.get());
  for (int hy = 0; hy < halfHeight; ++hy) {
    const uint8_t* top = page.scanLine(2 * hy);
    const bool pair = 2 * hy + 1 < height;
    const uint8_t* bottom = pair ? page.scanLine(2 * hy + 1) : top;
    l_uint32* out = data + static_cast<ptrdiff_t>(hy) * wpl;
    for (int hx = 0; hx < halfWidth; ++hx) {
      const int x0 = 2 * hx;
      const int x1 = x0 + 1 < width ? x0 + 1 : x0;
      unsigned sum[3];
      for (int c = 0; c < 3; ++c) {
        sum[c] = top[3 * x0 + c] + top[3 * x1 + c] + bottom[3 * x0 + c] +
                 bottom[3 * x1 + c];
      }
      // Memory order blue, green, red; Leptonica's word is red first.
      out[hx] = ((sum[2] + 2) / 4) << 24 | ((sum[1] + 2) / 4) << 16 |
                ((sum[0] + 2) / 4) << 8;
    }
  }
  return pix;
}

}  // namespace velumbra
