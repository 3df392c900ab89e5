// The per-file steps of the automatic clean-up, shared by the window and the
// command line: load, clean (page_cleanup.h), save as the 24-bit BMP the
// pipeline always writes or, with alpha, as a file with real alpha. The
// engine does not encode PNG (the export layer does, and it does not see
// the engine), so the front end hands in the writer of the alpha file.
#pragma once

#include <functional>
#include <string>

#include "engine/page_cleanup.h"
#include "engine/source_processing.h"

namespace velumbra {

// Writes a 32-bit bitmap with alpha to a file of the given name (the export
// layer's saveRgbaPng).
using AlphaFileWriter =
    std::function<void(const Bitmap& image, const std::string& path)>;

// The output of a source: outputPathFor's NAME.bmp, or NAME.png with alpha.
std::string cleanedOutputPathFor(const std::string& outputFolder,
                                 const std::string& sourcePath,
                                 const CleanupParams& cleanup);

// Load, clean, save: processSourceFile's job with the clean-up. Refuses an
// output that is the source itself before anything is written. Returns the
// output path written and fills `cleaned` (without its image) when given.
std::string cleanSourceFile(const std::string& sourcePath,
                            const std::string& outputFolder,
                            const TransparencyParams& params,
                            const CleanupParams& cleanup,
                            TransparencyHost& host,
                            const AlphaFileWriter& writeAlpha,
                            const RandomInt& random = RandomInt(),
                            const SourceFileHooks& hooks = {},
                            CleanedPage* cleaned = nullptr);

}  // namespace velumbra
