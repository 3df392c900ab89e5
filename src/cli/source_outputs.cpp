/*
 * Turns the output options into the set of files each source yields and writes them. outputKindsOf
 * reads the options, outputPathsFor names the files with the main one first, and
 * writeSourceOutputs loads and keys the source, then writes each file. It uses the engine's
 * streaming path when only a BMP is wanted and otherwise works on the whole page in memory.
 * outputsAreCurrent compares modification times so a rerun can skip a source whose files are newer
 * than it.
 */
#include "cli/source_outputs.h"

#include <sys/stat.h>

#include "engine/band_keying.h"
#include "engine/source_processing.h"
#include "export/bmp_conversion.h"
#include "export/gif_builder.h"
#include "export/png_writer.h"
#include "toolkit/bmp_codec.h"
#include "toolkit/paths.h"

namespace velumbra::cli {
namespace {

// Seconds decide first, then nanoseconds; equal times are not "after", so an output stamped the
// same as its source does not count as current.
bool modifiedAfter(const struct stat& later, const struct stat& earlier) {
  if (later.st_mtim.tv_sec != earlier.st_mtim.tv_sec)
    return later.st_mtim.tv_sec > earlier.st_mtim.tv_sec;
  return later.st_mtim.tv_nsec > earlier.st_mtim.tv_nsec;
}

}  // namespace

OutputKinds outputKindsOf(const ProcessOptions& options) {
  OutputKinds kinds;
  // --alpha overrides --format, --png and --gif: only the RGBA PNG is written.
  if (options.cleanup.alpha) {
    kinds.bmp = false;
    kinds.alphaPng = true;
    return kinds;
  }
  kinds.bmp = options.format == OutputFormat::Bmp;
  kinds.png = options.png || options.format == OutputFormat::Png;
  kinds.gif = options.gif || options.format == OutputFormat::Gif;
  return kinds;
}

std::vector<std::string> outputPathsFor(const std::string& outputFolder,
                                        const std::string& sourcePath,
                                        const OutputKinds& kinds) {
  const std::string bmp = outputPathFor(outputFolder, sourcePath);
  // Every name comes from the BMP name, so NAME.png and NAME.gif sit beside where NAME.bmp would
  // be.
  if (kinds.alphaPng) return {pngPathFor(bmp)};
  std::vector<std::string> paths;
  if (kinds.bmp) paths.push_back(bmp);
  if (kinds.png) paths.push_back(pngPathFor(bmp));
  if (kinds.gif) paths.push_back(gifPathFor(bmp));
  // --format gif with --png: the GIF is the main file.
  if (!kinds.bmp && kinds.png && kinds.gif) std::swap(paths[0], paths[1]);
  return paths;
}

WrittenSource writeSourceOutputs(const std::string& sourcePath,
                                 const std::string& outputFolder,
                                 const TransparencyParams& params,
                                 const CleanupParams& cleanup,
                                 const OutputKinds& kinds,
                                 TransparencyHost& host,
                                 const RandomInt& random) {
  // The streamed path is taken only without clean-up and with the BMP as the sole output.
  if (!cleanup.active() && kinds.bmp && !kinds.png && !kinds.gif) {
    // The BMP alone: the engine's file path, which keys a page that can be
    // read by rows band by band straight into its file.
    WrittenSource written;
    SourceFileHooks hooks;
    // The hook captures the written size, since the engine call returns only the output path.
    hooks.written = [&written](int width, int height) {
      written.width = width;
      written.height = height;
    };
    written.output =
        processSourceFile(sourcePath, outputFolder, params, host, random, hooks);
    return written;
  }
  std::unique_ptr<Graphic> picture = loadSourceGraphic(sourcePath);
  // The pipeline takes the picture over and works in its memory.
  Bitmap image =
      cleanup.active()
          ? cleanPage(std::move(picture), params, cleanup, host, random).image
          : makeTransparent(std::move(picture), params, host, random);
  const std::vector<std::string> outputs =
      outputPathsFor(outputFolder, sourcePath, kinds);
  // Every output is checked before the first write, so if any would replace the source, nothing is
  // written.
  for (const std::string& output : outputs)
    refuseToReplaceSource(output, sourcePath);
  // The size is taken after keying or clean-up, from the image that is written.
  WrittenSource written{outputs.front(), image.width(), image.height()};
  if (kinds.alphaPng) {
    saveRgbaPng(image, outputs.front(), pageThreads(params.threads));
    return written;
  }
  // The BMP's own pixels, so the PNG and GIF equal those made from its file.
  image.setPixelFormat(PixelFormat::pf24bit);
  for (const std::string& output : outputs) {
    const std::string extension = extensionOf(output);
    // Any extension other than .bmp or .png is written as a GIF, since outputPathsFor only names
    // those three kinds.
    if (extension == ".bmp") {
      writeBmpFile(image, output);
    } else if (extension == ".png") {
      saveTransparentPng(image, output, true, image.transparentColor(),
                         pageThreads(params.threads));
    } else {
      bitmapToGifPicture(image, true, kWhite)->saveToFile(output);
    }
  }
  return written;
}

bool outputsAreCurrent(const std::string& sourcePath,
                       const std::vector<std::string>& outputs) {
  struct stat source {};
  // A source that cannot be stat'ed is never treated as done.
  if (::stat(sourcePath.c_str(), &source) != 0) return false;
  for (const std::string& output : outputs) {
    struct stat made {};
    // A missing output, a directory or another non-regular entry in its place, or an output not
    // newer than the source means the source must be redone.
    if (::stat(output.c_str(), &made) != 0 || !S_ISREG(made.st_mode) ||
        !modifiedAfter(made, source)) {
      return false;
    }
  }
  return true;
}

}  // namespace velumbra::cli
