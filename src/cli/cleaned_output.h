// The command line's per-file steps of the automatic clean-up: load, clean
// (engine/page_cleanup.h), save as the 24-bit BMP the pipeline always
// writes or, with alpha, as an RGBA PNG. Here rather than in the engine
// because the PNG writer lives in the export layer, which the engine does
// not see; a window calls cleanPage and saveRgbaPng the same way.
#pragma once

#include <string>

#include "engine/page_cleanup.h"

namespace velumbra::cli {

// The output of a source: outputPathFor's NAME.bmp, or NAME.png with alpha.
std::string cleanedOutputPathFor(const std::string& outputFolder,
                                 const std::string& sourcePath,
                                 const CleanupParams& cleanup);

// Load, clean, save; refuses an output that is the source itself before
// anything is written. Returns the output path written and fills `cleaned`
// (without its image) when given.
std::string cleanSourceFile(const std::string& sourcePath,
                            const std::string& outputFolder,
                            const TransparencyParams& params,
                            const CleanupParams& cleanup,
                            TransparencyHost& host,
                            const RandomInt& random = RandomInt(),
                            CleanedPage* cleaned = nullptr);

}  // namespace velumbra::cli
