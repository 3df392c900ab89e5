#include "imaging/gdiplus_error.h"

namespace velumbra {

std::string statusName(GpStatus status) {
  static const char* const kNames[] = {
      "GenericError",          "InvalidParameter",
      "OutOfMemory",           "ObjectBusy",
      "InsufficientBuffer",    "NotImplemented",
      "Win32Error",            "WrongState",
      "Aborted",               "FileNotFound",
      "ValueOverflow",         "AccessDenied",
      "UnknownImageFormat",    "FontFamilyNotFound",
      "FontStyleNotFound",     "NotTrueTypeFont",
      "UnsupportedGdiplusVersion", "GdiplusNotInitialized",
      "PropertyNotFound",      "PropertyNotSupported"};
  const int value = static_cast<int>(status);
  if (value < 1 || value > 20) return {};
  return kNames[value - 1];
}

}  // namespace velumbra
