// A pipeline host for tests: records what the pipeline tells it, in order.
#pragma once

#include <string>
#include <vector>

#include "engine/transparency.h"

namespace velumbra {

class RecordingHost : public TransparencyHost {
 public:
  void notice(const std::string& text) override { events.push_back(text); }
  void sampleXChanged(int x) override {
    events.push_back("x=" + std::to_string(x));
  }
  void sampleYChanged(int y) override {
    events.push_back("y=" + std::to_string(y));
  }
  std::vector<std::string> events;
};

}  // namespace velumbra
