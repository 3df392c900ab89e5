/*
 * Blocking pipe loops for the exchange with the drawing helper. A write goes on until every byte
 * is out. A read polls against one deadline shared by the whole transfer, so a helper that
 * trickles bytes or stays silent ends the read at that deadline.
 */
#include "imaging/metafile_exchange.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace velumbra {

bool writeAllBytes(int fd, const void* data, size_t size) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool readAllBytes(int fd, void* data, size_t size,
                  std::chrono::steady_clock::time_point deadline) {
  auto* p = static_cast<uint8_t*>(data);
  while (size > 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd poll{fd, POLLIN, 0};
    const int ready = ::poll(&poll, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    const ssize_t n = ::read(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    // Zero means end of data, because the helper closed its end before sending everything.
    if (n <= 0) return false;
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace velumbra
