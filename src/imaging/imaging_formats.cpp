/*
 * Registers this platform's picture classes with the toolkit's format registry and removes them
 * again. A mutex and a flag make registration happen once until unregisterImagingFormats clears
 * the flag. Removal works by class name, so each class named in a registerFormat call must also
 * appear in kClasses.
 */
#include "imaging/imaging_formats.h"

#include <mutex>

#include "imaging/gdip_bitmap.h"
#include "imaging/picture_classes.h"
#include "toolkit/picture.h"

namespace velumbra {
namespace {

std::mutex gLock;
bool gRegistered = false;

// Class names as the registry knows them; the codec entries stand for
// classes this platform does not have and read through the same decoders.
constexpr const char* kClasses[] = {"TMetafile",   "TIcon",      "TBitmap",
                                    "TJPEGImage",  "TGIFImage",  "TPNGObject",
                                    "TOlePicture", "TGdipBitmap"};

// Each factory creates a fresh default-constructed object of T every time the registry calls it.
template <typename T>
GraphicFactory make() {
  return [] { return std::make_unique<T>(); };
}

}  // namespace

void registerImagingFormats() {
  std::lock_guard guard(gLock);
  // The flag is checked and set under the lock, so concurrent or repeated calls add no duplicate
  // entries.
  if (gRegistered) return;
  using F = PictureFormats;
  // The call order is significant because later entries for the same extension win. The GdipBitmap
  // entries come last, so they override the earlier bmp, png, gif, jpeg and jpg entries.
  F::registerFormat("wmf", "Metafiles", "TMetafile", make<Metafile>());
  F::registerFormat("emf", "Enhanced Metafiles", "TMetafile", make<Metafile>());
  F::registerFormat("ico", "Icons", "TIcon", make<Icon>());
  F::registerFormat("bmp", "Bitmaps", "TBitmap", make<Bitmap>());
  F::registerFormat("jpeg", "JPEG Image File", "TJPEGImage",
                    make<GdipBitmap>());
  F::registerFormat("jpg", "JPEG Image File", "TJPEGImage",
                    make<GdipBitmap>());
  F::registerFormat("gif", "GIF Image", "TGIFImage", make<GdipBitmap>());
  F::registerFormat("png", "Portable Network Graphics", "TPNGObject",
                    make<GdipBitmap>());
  F::registerFormat("", "OLE Picture", "TOlePicture", make<OlePicture>());
  F::registerFormat("bmp", "BMP File", "TGdipBitmap", make<GdipBitmap>());
  F::registerFormat("Exif", "TIFF File", "TGdipBitmap", make<GdipBitmap>());
  F::registerFormat("tiff", "TIFF File", "TGdipBitmap", make<GdipBitmap>());
  F::registerFormat("tif", "TIFF File", "TGdipBitmap", make<GdipBitmap>());
  F::registerFormat("png", "PNG File", "TGdipBitmap", make<GdipBitmap>());
  F::registerFormat("gif", "GIF File", "TGdipBitmap", make<GdipBitmap>());
  F::registerFormat("jpeg", "JPEG File", "TGdipBitmap", make<GdipBitmap>());
  F::registerFormat("jpg", "JPG File", "TGdipBitmap", make<GdipBitmap>());
  gRegistered = true;
}

void unregisterImagingFormats() {
  std::lock_guard guard(gLock);
  for (const char* name : kClasses) PictureFormats::unregisterClass(name);
  // Clearing the flag lets a later registerImagingFormats call register everything again.
  gRegistered = false;
}

}  // namespace velumbra
