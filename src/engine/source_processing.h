// The per-file steps of the processing drivers, shared by the window and the
// command line so that the same source and parameters give the same file:
// load a source by its extension, name its output, save the result as a
// 24-bit BMP.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/page_analysis.h"
#include "engine/transparency.h"
#include "toolkit/bitmap.h"
#include "toolkit/graphic.h"

namespace velumbra {

// Loads a source the way the drivers do, by its extension (lower case):
// ".gif", ".png" and ".ico" through their own loaders into a bitmap, any
// other through the general picture loader (the registered formats). Errors
// pass to the caller; nothing is kept on failure.
std::unique_ptr<Graphic> loadSourceGraphic(const std::string& path);

// A source that loadSourceGraphic decodes as a JPEG and that the row
// reader reads (baseline, colour or grey), as the analysis reads it: its
// half-size copy from the decoder's reduced decode, its full-size rows from
// the row reader. Nothing for other files (progressive or CMYK JPEGs, other
// formats). Damaged data raises as the decoders raise.
std::optional<HalfSizePage> halfSizeJpegPage(const std::string& path);

// The analysis of a source as loadSourceGraphic would load it. A baseline
// JPEG is not decoded whole: the analysis reads its reduced half-size decode
// and the few full-size rows it needs, about a third of the work; the
// figures agree with the whole page's within a level or two of the paper
// colour and a few thousandths of a degree of skew. Errors are those of
// loading the file.
PageAnalysis analyseSourceFile(const std::string& path);

// Output folder joined with the source's base name and ".bmp". The folder
// and the name are joined as a path: a folder text without a closing "/"
// still names the folder, so "out" and "a.jpg" give "out/a.bmp".
std::string outputPathFor(const std::string& outputFolder,
                          const std::string& sourcePath);

// Sets the result to 24 bits per pixel and writes it as an uncompressed BMP,
// replacing an existing file only with a complete one.
void saveResultAsBmp(Bitmap& result, const std::string& outputPath);

// Raises FileError naming the source when writing `output` would replace
// the source file itself (the same file, whatever the names): that would
// destroy the user's original.
void refuseToReplaceSource(const std::string& output,
                           const std::string& source);

// What a front end may add to the per-file steps.
struct SourceFileHooks {
  // Receives the loaded source before the pipeline runs (the window keeps
  // it as its decode holder); the pipeline then works on a copy instead of
  // taking the source's memory over.
  std::function<void(std::shared_ptr<const Graphic>)> loaded;
  // Names the output folder once the pipeline has run, as the window reads
  // its folder field when it needs it; empty: `outputFolder` as given.
  std::function<std::string()> outputFolder;
  // Told the size of the image written, on every path.
  std::function<void(int width, int height)> written;
};

// Load, pipeline, save: the whole job for one source. Without a `loaded`
// hook the pipeline owns the loaded source, so the peak memory stays near
// the result's size. An output that is the source itself is refused before
// anything is written. Returns the output path written.
std::string processSourceFile(const std::string& sourcePath,
                              const std::string& outputFolder,
                              const TransparencyParams& params,
                              TransparencyHost& host,
                              const RandomInt& random = RandomInt(),
                              const SourceFileHooks& hooks = {});

}  // namespace velumbra
