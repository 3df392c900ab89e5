// What a program and its metafile drawing helper (velumbra-metafile) send
// each other. The libraries that draw metafiles (libemf2svg, libwmf,
// librsvg with cairo, pango and glib) load dozens of shared objects; kept
// in the helper, they cost a start-up only when a metafile is drawn, and
// a library that crashes or overruns on a hostile file takes down only the
// helper.
//
// The program starts the helper with the request on its standard input
// and a pipe on descriptor kMetafileReplyDescriptor:
//   request: MetafileRequest, then nameBytes of the file's name, hintBytes
//            of the pixel budget's hint, recordBytes of screened records;
//   reply:   MetafileReply, then on success width x height pf32bit pixels
//            (straight alpha) row by row from the top, else messageBytes
//            of the whole error message.
// Both run from the same build, so the structures go as they are in memory.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace velumbra {

inline constexpr char kMetafileHelperName[] = "velumbra-metafile";
inline constexpr int kMetafileReplyDescriptor = 3;
// The helper's exit status when a library raised an error it cannot
// report (a foreign exception).
inline constexpr int kMetafileHelperFailed = 70;
inline constexpr uint32_t kMetafileRequestMagic = 0x564D4631;  // "VMF1"
// Far above a real file name or hint; the helper refuses more.
inline constexpr uint32_t kMaxRequestText = 1 << 16;

struct MetafileRequest {
  uint32_t magic = kMetafileRequestMagic;
  int32_t kind = 0;  // MetafileKind
  // The frame the screening found; 0 x 0 for a plain WMF.
  int32_t width = 0;
  int32_t height = 0;
  // The budgets of the program, which the helper applies as its own.
  uint64_t pixelLimit = 0;
  uint64_t memoryLimit = 0;
  uint32_t nameBytes = 0;
  uint32_t hintBytes = 0;
  uint64_t recordBytes = 0;
};

struct MetafileReply {
  int32_t status = 0;  // GpStatus; Ok when pixels follow
  int32_t width = 0;
  int32_t height = 0;
  uint32_t messageBytes = 0;
};

// Writes all `size` bytes, retrying after interruptions; false on an error.
bool writeAllBytes(int fd, const void* data, size_t size);

// Reads exactly `size` bytes before `deadline`; false on end of data, an
// error or the deadline.
bool readAllBytes(int fd, void* data, size_t size,
                  std::chrono::steady_clock::time_point deadline);

}  // namespace velumbra
