// The command line's option parser: the input is the argument list, each
// argument ended by a NUL byte. Every refusal must be a UsageError.
#include <string>
#include <vector>

#include "cli/cli_options.h"
#include "toolkit/decimal_number.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velumbra;
  std::vector<std::string> args;
  std::string current;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      args.push_back(std::move(current));
      current.clear();
    } else {
      current += static_cast<char>(data[i]);
    }
  }
  if (!current.empty()) args.push_back(std::move(current));

  cli::Options options;
  try {
    options = cli::parseArguments(args);
  } catch (const cli::UsageError&) {
    return 0;
  }
  // The angle the command line takes must be a whole number as the rotation
  // dialog reads one: both front ends accept the same texts. (With options
  // among the arguments the angle's place varies; four arguments have none.)
  if (options.command == cli::Command::Rotate && args.size() == 4 &&
      parseDecimal32(args[1]) != options.rotate.degrees) {
    std::abort();
  }
  return 0;
}
