// A pipeline host that ignores what the pipeline tells it, for the benches.
#pragma once

#include <string>

#include "engine/transparency.h"

namespace velumbra::bench {

class SilentHost : public TransparencyHost {
 public:
  void notice(const std::string&) override {}
  void sampleXChanged(int) override {}
  void sampleYChanged(int) override {}
};

}  // namespace velumbra::bench
