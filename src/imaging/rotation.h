// Turning a picture by an angle: the box that holds the result, centring a
// picture on a white canvas, and the rotation itself with bicubic sampling.
//
// Angles are in degrees; a positive angle turns the picture clockwise as seen
// on screen (y grows downward).
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/bitmap.h"

namespace velumbra {

struct RotatedSize {
  int width = 0;
  int height = 0;
  friend bool operator==(const RotatedSize&, const RotatedSize&) = default;
};

// Size of the box that holds a width x height picture turned by `angle`,
// computed in extended precision from the corners (+-(w-1)/2, +-(h-1)/2):
// Trunc(|cos|(w-1) + |sin|(h-1) + 0.5) by Trunc(|sin|(w-1) + |cos|(h-1) +
// 0.5). A 100 x 50 picture turned by 30 degrees needs 110 x 92, by 90
// degrees 49 x 99; the sign of the angle does not matter.
RotatedSize rotatedBounds(int width, int height, float angle);

// Replaces the bitmap's picture by a white width x height canvas at 24 bits
// per pixel with the old picture drawn on it, opaque, at ((width - w) / 2,
// (height - h) / 2), the divisions truncating toward zero. A canvas smaller
// than the picture crops it; sizes below 0 count as 0.
void centerOnCanvas(Bitmap& bitmap, int width, int height);

// Fills `target` with `source` turned by `angle`. An angle of exactly 0 makes
// the target a copy of the source. Otherwise the source itself receives a
// white border of 5 pixels (centerOnCanvas), is turned about the centre of
// its rotated box with bicubic sampling and anti-aliased edges on white, and
// the result is cropped, centred, to rotatedBounds of the source's own size
// at 24 bits per pixel: a 100 x 50 picture turned by 30 degrees gives 110 x
// 92. The target's previous content is dropped. `threads` threads share the
// target's rows; the pixels do not depend on their number.
void rotateBitmap(Bitmap& source, Bitmap& target, double angle,
                  int threads = 1);

// rotateBitmap's target, leaving the source as it is (no border is added to
// it, so no copy of it is made).
Bitmap rotatedPicture(const Bitmap& source, double angle, int threads = 1);

// rotatedPicture of the picture in the BMP file `input`, written to
// `output` as a 24-bit BMP with the bytes writeBmpFile gives that result.
// Each band of rows goes to the file as soon as the thread that made it is
// done, and a plain 24-bit file's rows are read by the threads straight
// into the rotation's own copy, so neither picture is held whole. The file
// replaces `output` only once complete: an error (an unreadable source, a
// full disk) leaves no file behind and an existing one as it was.
void rotateBmpFile(const std::string& input, const std::string& output,
                   double angle, int threads = 1);

// Draws `source` unscaled, turned by `angle` degrees about the point
// (centerX, centerY) of the target, its unturned top-left corner at (left,
// top). Sampling is bicubic (Catmull-Rom). The source counts as opaque; the
// rotated picture's edges are blended into the target's own pixels by their
// coverage, and target pixels it does not reach keep their colour.
// The sampling runs on the best SIMD instruction set the CPU offers, and
// pixels whose whole neighbourhood has one colour are filled with it without
// sampling; 24- and 32-bit targets share their rows among `threads` threads.
// The form in namespace `scalar` samples every pixel with plain code on one
// thread and defines the bytes.
void drawRotated(Bitmap& target, const Bitmap& source, float angle,
                 float centerX, float centerY, int left, int top,
                 int threads = 1);

namespace scalar {
void drawRotated(Bitmap& target, const Bitmap& source, float angle,
                 float centerX, float centerY, int left, int top);
}  // namespace scalar

}  // namespace velumbra
