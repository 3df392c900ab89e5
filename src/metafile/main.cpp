// velumbra-metafile: draws one screened metafile for velumbra or
// velumbra-cli, which start it (imaging/metafile_exchange.h says how) and
// take its death, or its silence past a deadline, as a failed load.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "imaging/decoded_image.h"
#include "imaging/metafile.h"
#include "imaging/metafile_exchange.h"
#include "metafile/metafile_renderer.h"
#include "toolkit/pixel_limit.h"

namespace velumbra {
namespace {

// Limits on CPU time and on address space beyond what the process already
// maps (so that a sanitizer's reserved shadow does not count).
void limitProcess(const MetafileLayout& layout) {
  const rlimit cpu{kRenderCpuSeconds, kRenderCpuSeconds + 1};
  ::setrlimit(RLIMIT_CPU, &cpu);
  uint64_t mappedPages = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%" SCNu64, &mappedPages) != 1) mappedPages = 0;
    std::fclose(statm);
  }
  if (mappedPages == 0) return;
  const uint64_t pixels = layout.width > 0
                              ? uint64_t(layout.width) * uint64_t(layout.height)
                              : uint64_t{4096} * 4096;
  // Cairo's surface, the bitmap, and room for the libraries themselves.
  const uint64_t budget = 3 * 4 * pixels + (uint64_t{1} << 30);
  const rlim_t cap = mappedPages * uint64_t(::sysconf(_SC_PAGESIZE)) + budget;
  const rlimit memory{cap, cap};
  ::setrlimit(RLIMIT_AS, &memory);
}

struct Request {
  MetafileLayout layout;
  std::string name;
  std::vector<uint8_t> records;
};

bool readText(std::string& text, uint32_t bytes,
              std::chrono::steady_clock::time_point deadline) {
  text.resize(bytes);
  return readAllBytes(STDIN_FILENO, text.data(), bytes, deadline);
}

// The request on standard input, with the program's budgets applied;
// false when it is not one.
bool readRequest(Request& request) {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(kRenderWallSeconds);
  MetafileRequest head;
  std::string hint;
  if (!readAllBytes(STDIN_FILENO, &head, sizeof head, deadline) ||
      head.magic != kMetafileRequestMagic ||
      head.kind < static_cast<int32_t>(MetafileKind::Emf) ||
      head.kind > static_cast<int32_t>(MetafileKind::PlaceableWmf) ||
      head.width < 0 || head.height < 0 ||
      head.width > kMaxMetafileSide || head.height > kMaxMetafileSide ||
      head.nameBytes > kMaxRequestText || head.hintBytes > kMaxRequestText ||
      head.recordBytes > (uint64_t{1} << 32) ||
      !readText(request.name, head.nameBytes, deadline) ||
      !readText(hint, head.hintBytes, deadline)) {
    return false;
  }
  request.records.resize(head.recordBytes);
  if (!readAllBytes(STDIN_FILENO, request.records.data(), head.recordBytes,
                    deadline)) {
    return false;
  }
  request.layout.kind = static_cast<MetafileKind>(head.kind);
  request.layout.width = head.width;
  request.layout.height = head.height;
  setPixelLimit(head.pixelLimit, hint);
  setDecodeMemoryLimit(head.memoryLimit);
  return true;
}

// Draws and replies. Leaves by _exit: the libraries' state is not torn
// down (nor reported as leaks) for a process that ends here anyway.
[[noreturn]] void drawAndReply(Request& request) {
  const int fd = kMetafileReplyDescriptor;
  limitProcess(request.layout);
  MetafileReply reply{static_cast<int32_t>(GpStatus::GenericError), 0, 0, 0};
  std::string message;
  try {
    const Bitmap bitmap =
        renderMetafile(request.records, request.name, request.layout);
    reply = {static_cast<int32_t>(GpStatus::Ok), bitmap.width(),
             bitmap.height(), 0};
    bool sent = writeAllBytes(fd, &reply, sizeof reply);
    for (int y = 0; sent && y < bitmap.height(); ++y) {
      sent = writeAllBytes(fd, bitmap.scanLine(y), 4 * size_t(bitmap.width()));
    }
    ::_exit(sent ? 0 : 1);
  } catch (const ImageDecodeError& e) {
    reply.status = static_cast<int32_t>(e.status());
    message = e.what();
  } catch (const std::bad_alloc&) {
    reply.status = static_cast<int32_t>(GpStatus::OutOfMemory);
    message = decodeMessage("metafile", request.name, "not enough memory");
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    // A foreign exception (a Rust panic unwinding out of librsvg).
    ::_exit(kMetafileHelperFailed);
  }
  reply.messageBytes = static_cast<uint32_t>(message.size());
  writeAllBytes(fd, &reply, sizeof reply);
  writeAllBytes(fd, message.data(), message.size());
  ::_exit(0);
}

}  // namespace
}  // namespace velumbra

int main(int argc, char** argv) {
  using namespace velumbra;
  velumbra::Request request;
  if (argc != 1 || ::fcntl(kMetafileReplyDescriptor, F_GETFD) < 0 ||
      !readRequest(request)) {
    std::fprintf(stderr,
                 "%s: draws metafiles for velumbra and velumbra-cli, which "
                 "start it; it is not run by hand.\n",
                 kMetafileHelperName);
    return 2;
  }
  drawAndReply(request);
}
