#include "engine/leptonica_pix.h"

#include <mutex>

#include "engine/cleanup_kernels.h"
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
    const uint8_t* bottom = 2 * hy + 1 < height ? page.scanLine(2 * hy + 1) : top;
    halfSizeRow(top, bottom, data + static_cast<ptrdiff_t>(hy) * wpl,
                static_cast<size_t>(width));
  }
  return pix;
}

}  // namespace velumbra
