// Errors of the imaging layer, reported the way the platform imaging library
// reports them: "Gdiplus Error: " followed by the name of the status.
#pragma once

#include <string>

#include "toolkit/errors.h"

namespace velumbra {

// Status codes of the imaging layer, numbered as the platform library's.
enum class GpStatus : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
};

// Name of a status in the enumeration ("GenericError" .. "PropertyNotSupported");
// empty for Ok and for values outside 1..20.
std::string statusName(GpStatus status);

class GdiplusException : public Error {
 public:
  explicit GdiplusException(GpStatus status)
      : Error("Gdiplus Error: " + statusName(status)), status_(status) {}
  GpStatus status() const { return status_; }

 private:
  GpStatus status_;
};

// Raises GdiplusException unless the status is Ok.
inline void checkStatus(GpStatus status) {
  if (status != GpStatus::Ok) throw GdiplusException(status);
}

}  // namespace velumbra
