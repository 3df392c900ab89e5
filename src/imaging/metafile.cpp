#include "imaging/metafile.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "imaging/metafile_exchange.h"
#include "toolkit/errors.h"
#include "toolkit/pixel_limit.h"

// The build tree's helper, for test executables, which do not run from
// the program's folders; they link a definition (programs do not).
extern "C" __attribute__((weak)) const char* velumbraBuiltMetafileHelper();

namespace velumbra {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kEmrHeader = 1;
constexpr uint32_t kEmrEof = 14;
constexpr uint32_t kEmfPlusSignature = 0x2B464D45;  // "EMF+"
constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
// Bitmaps inside records: far above any real stamp, far below what would
// let a header make a library allocate gigabytes.
constexpr int64_t kMaxDibSide = 1 << 15;
constexpr int64_t kMaxDibPixels = int64_t{1} << 26;

// Little-endian reads of a record's fields; callers check the bounds.
uint32_t le32(std::span<const uint8_t> b, size_t at) {
  return b[at] | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
         (uint32_t{b[at + 3]} << 24);
}
int32_t s32(std::span<const uint8_t> b, size_t at) {
  return static_cast<int32_t>(le32(b, at));
}
uint16_t le16(std::span<const uint8_t> b, size_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
int16_t s16(std::span<const uint8_t> b, size_t at) {
  return static_cast<int16_t>(le16(b, at));
}

// Screening of one file: its messages name the file and the record.
class Screen {
 public:
  Screen(const char* format, const std::string& name)
      : format_(format), name_(name) {}

  [[noreturn]] void fail(const std::string& reason) const {
    throwDecodeError(GpStatus::GenericError, format_, name_, reason);
  }
  [[noreturn]] void failSize(uint32_t index, uint32_t type,
                             uint64_t size) const {
    failRecord(index, type,
               formatMessage("has a size of %llu bytes",
                             static_cast<unsigned long long>(size))
                   .c_str());
  }
  [[noreturn]] void failRecord(uint32_t index, uint32_t type,
                               const char* what) const {
    fail(formatMessage("its record %u (type %u) %s", index, type, what));
  }

  // A device-independent bitmap of `cbBmi` header bytes at `offBmi` and
  // `cbBits` pixel bytes at `offBits`, all inside `record`.
  void dib(std::span<const uint8_t> record, uint64_t offBmi, uint64_t cbBmi,
           uint64_t offBits, uint64_t cbBits, uint32_t index,
           uint32_t type) const {
    if (cbBmi == 0) return;  // a record without a bitmap
    if (offBmi + cbBmi > record.size() || offBits + cbBits > record.size()) {
      failRecord(index, type, "points to a bitmap outside the record");
    }
    if (cbBmi < 12) failRecord(index, type, "has a bitmap header too short");
    const auto header = record.subspan(offBmi, cbBmi);
    const uint32_t headerSize = le32(header, 0);
    if (headerSize < 12 || headerSize > cbBmi) {
      failRecord(index, type, "has a damaged bitmap header");
    }
    int64_t width, height;
    uint32_t bits, compression = 0, used = 0;
    if (headerSize == 12) {
      width = le16(header, 4);
      height = le16(header, 6);
      bits = le16(header, 10);
    } else {
      if (headerSize < 40) {
        failRecord(index, type, "has a damaged bitmap header");
      }
      width = s32(header, 4);
      height = std::abs(int64_t{s32(header, 8)});
      bits = le16(header, 14);
      compression = le32(header, 16);
      used = le32(header, 32);
    }
    if (width <= 0 || height <= 0 || width > kMaxDibSide ||
        height > kMaxDibSide || width * height > kMaxDibPixels) {
      failRecord(index, type,
                 formatMessage("holds a bitmap of %lld x %lld pixels",
                               static_cast<long long>(width),
                               static_cast<long long>(height))
                     .c_str());
    }
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 &&
        bits != 32) {
      failRecord(index, type, "holds a bitmap of an unknown depth");
    }
    if (bits <= 8) {
      const uint64_t colors = used ? used : (1u << bits);
      const uint64_t entry = headerSize == 12 ? 3 : 4;
      if (colors > 256 || headerSize + colors * entry > cbBmi) {
        failRecord(index, type, "has a palette larger than its bitmap header");
      }
    }
    // Uncompressed rows must all be there; compressed data (RLE, JPEG, PNG)
    // is read by its own bounds.
    if (compression == 0 || compression == 3) {
      const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
      if (stride * uint64_t(height) > cbBits) {
        failRecord(index, type,
                   "holds fewer pixel bytes than its bitmap needs");
      }
    }
  }

 private:
  const char* format_;
  const std::string& name_;
};

// Rounded pixels of `extent` units at `unitsPerInch`, at 96 per inch.
int64_t toPixels(int64_t extent, double unitsPerInch) {
  return std::llround(static_cast<double>(extent) * 96.0 / unitsPerInch);
}

}  // namespace

void checkMetafileFrame(const char* format, const std::string& name,
                        int64_t width, int64_t height, size_t dataBytes) {
  if (width <= 0 || height <= 0) {
    throwDecodeError(GpStatus::GenericError, format, name,
                     "it has a frame of zero size");
  }
  if (width > kMaxMetafileSide || height > kMaxMetafileSide) {
    throwDecodeError(
        GpStatus::OutOfMemory, format, name,
        formatMessage("it is drawn at %lld x %lld pixels, more than %d pixels "
                      "on a side",
                      static_cast<long long>(width),
                      static_cast<long long>(height), kMaxMetafileSide));
  }
  // A few bytes of records can fill any area, so the data does not bound
  // the size; the pixel budget and the memory limit do.
  checkDeclaredSize(format, name, width, height, 32, dataBytes, UINT32_MAX);
}

namespace {

void checkRecordCount(const Screen& screen, uint64_t records) {
  if (records > kMaxMetafileRecords) {
    screen.fail(
        formatMessage("it holds more than %u records", kMaxMetafileRecords));
  }
}

struct RecordHead {
  uint32_t type;
  uint64_t size;  // bytes, the head included
  bool last;      // the end-of-file record
};

// Walks the records of `data` from `at`: `head(at, index)` reads and checks
// a record's head (at least `headBytes` are there), every record must lie
// inside the data, `check(record, type, index)` screens its content, and
// the last one must be the end-of-file record. Returns the offset past it.
template <typename Head, typename Check>
size_t walkRecords(const Screen& screen, std::span<const uint8_t> data,
                   size_t at, size_t headBytes, Head head, Check check,
                   uint32_t* count) {
  uint32_t index = 0;
  while (at < data.size()) {
    if (data.size() - at < headBytes) {
      screen.fail(formatMessage("its record %u is cut off", index));
    }
    const RecordHead record = head(at, index);
    if (record.size > data.size() - at) {
      screen.failRecord(
          index, record.type,
          formatMessage("declares %llu bytes, past the end of the file",
                        static_cast<unsigned long long>(record.size))
              .c_str());
    }
    check(data.subspan(at, record.size), record.type, index);
    at += record.size;
    checkRecordCount(screen, ++index);
    if (record.last) {
      *count = index;
      return at;
    }
  }
  screen.fail("it ends without its end-of-file record; the file is truncated");
}

// The EMF+ records inside an EMR_COMMENT must tile its data.
void screenEmfPlus(const Screen& screen, std::span<const uint8_t> data,
                   uint32_t index) {
  size_t at = 4;
  while (at < data.size()) {
    if (data.size() - at < 12) {
      screen.failRecord(index, 70, "ends inside an EMF+ record");
    }
    const uint32_t size = le32(data, at + 4);
    const uint32_t dataSize = le32(data, at + 8);
    if (size < 12 || size % 4 != 0 || size > data.size() - at ||
        dataSize > size - 12) {
      screen.failRecord(index, 70, "holds an EMF+ record of a wrong size");
    }
    at += size;
  }
}

// Checks the counts and offsets inside one EMF record that the converter
// follows without checking them itself.
void screenEmfRecord(const Screen& screen, std::span<const uint8_t> r,
                     uint32_t type, uint32_t index) {
  const uint64_t size = r.size();
  const auto need = [&](uint64_t bytes) {
    if (bytes > size)
      screen.failRecord(index, type, "is too short for its data");
  };
  switch (type) {
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:  // 32-bit point lists
      need(28);
      need(28 + 8 * uint64_t{le32(r, 24)});
      break;
    case 85:
    case 86:
    case 87:
    case 88:
    case 89:  // 16-bit point lists
      need(28);
      need(28 + 4 * uint64_t{le32(r, 24)});
      break;
    case 7:
    case 8:
    case 90:
    case 91: {  // poly-polylines and -polygons
      need(32);
      const uint64_t polys = le32(r, 24);
      const uint64_t points = le32(r, 28);
      const uint64_t point = type < 90 ? 8 : 4;
      need(32 + 4 * polys + point * points);
      uint64_t sum = 0;
      for (uint64_t i = 0; i < polys; ++i) sum += le32(r, 32 + 4 * i);
      if (sum > points) {
        screen.failRecord(index, type, "counts more points than it holds");
      }
      break;
    }
    case 83:
    case 84: {  // EMR_EXTTEXTOUTA / W
      need(76);
      const uint64_t chars = le32(r, 44);
      const uint64_t offString = le32(r, 48);
      const uint64_t offDx = le32(r, 72);
      const uint64_t options = le32(r, 52);
      need(offString + chars * (type == 84 ? 2 : 1));
      if (offDx != 0) need(offDx + chars * ((options & 0x2000) ? 8 : 4));
      break;
    }
    case 80:
    case 81:  // EMR_SETDIBITSTODEVICE, EMR_STRETCHDIBITS
      need(80);
      screen.dib(r, le32(r, 48), le32(r, 52), le32(r, 56), le32(r, 60), index,
                 type);
      break;
    case 76:
    case 77:
    case 114:
    case 116:  // BITBLT, STRETCHBLT, ALPHA, TRANSP.
      need(type == 76 ? 100 : 108);
      screen.dib(r, le32(r, 84), le32(r, 88), le32(r, 92), le32(r, 96), index,
                 type);
      break;
    case 78:  // EMR_MASKBLT
      need(128);
      screen.dib(r, le32(r, 84), le32(r, 88), le32(r, 92), le32(r, 96), index,
                 type);
      screen.dib(r, le32(r, 112), le32(r, 116), le32(r, 120), le32(r, 124),
                 index, type);
      break;
    case 79:  // EMR_PLGBLT
      need(140);
      screen.dib(r, le32(r, 96), le32(r, 100), le32(r, 104), le32(r, 108),
                 index, type);
      screen.dib(r, le32(r, 124), le32(r, 128), le32(r, 132), le32(r, 136),
                 index, type);
      break;
    case 93:
    case 94:  // EMR_CREATEMONOBRUSH, EMR_CREATEDIBPATTERNBRUSHPT
      need(32);
      screen.dib(r, le32(r, 16), le32(r, 20), le32(r, 24), le32(r, 28), index,
                 type);
      break;
    case 82:  // EMR_EXTCREATEFONTINDIRECTW: a whole LOGFONTW
      need(12 + 92);
      break;
    case 70: {  // EMR_COMMENT
      need(12);
      const uint64_t data = le32(r, 8);
      need(12 + data);
      if (data >= 4 && le32(r, 12) == kEmfPlusSignature) {
        screenEmfPlus(screen, r.subspan(12, data), index);
      }
      break;
    }
    case kEmrEof: {
      need(20);
      const uint64_t entries = le32(r, 8);
      if (entries != 0) need(uint64_t{le32(r, 12)} + 4 * entries);
      break;
    }
    default:
      break;
  }
}

// Returns the layout; `*used` is the byte count through the EOF record.
MetafileLayout screenEmf(std::span<const uint8_t> bytes,
                         const std::string& name, size_t* used) {
  const Screen screen("EMF", name);
  if (bytes.size() < 88) screen.fail("its header is cut off");
  const uint32_t headerSize = le32(bytes, 4);
  if (headerSize < 88 || headerSize % 4 != 0 || headerSize > bytes.size()) {
    screen.fail(formatMessage("its header declares %u bytes", headerSize));
  }
  const uint32_t declaredBytes = le32(bytes, 48);
  const uint32_t declaredRecords = le32(bytes, 52);
  if (declaredRecords > bytes.size() / 8) {
    screen.fail(
        formatMessage("it declares %u records, more than its %zu "
                      "bytes can hold",
                      declaredRecords, bytes.size()));
  }
  checkRecordCount(screen, declaredRecords);
  if (declaredBytes > bytes.size()) {
    screen.fail(
        formatMessage("it declares %u bytes but has %zu; the file is "
                      "truncated",
                      declaredBytes, bytes.size()));
  }
  const auto header = bytes.first(headerSize);
  const uint64_t description = le32(header, 60);
  if (description != 0 &&
      uint64_t{le32(header, 64)} + 2 * description > headerSize) {
    screen.fail("its description lies outside its header");
  }
  if (headerSize >= 100 && le32(header, 88) != 0 &&
      uint64_t{le32(header, 92)} + le32(header, 88) > headerSize) {
    screen.fail("its pixel format lies outside its header");
  }

  const size_t end = std::max<size_t>(declaredBytes, headerSize);
  uint32_t records = 0;
  *used = walkRecords(
      screen, bytes.first(end), 0, 8,
      [&](size_t at, uint32_t index) {
        const uint32_t type = le32(bytes, at);
        const uint32_t size = le32(bytes, at + 4);
        if ((index == 0) != (type == kEmrHeader)) {
          screen.failRecord(index, type, "is a header in the wrong place");
        }
        if (size < 8 || size % 4 != 0) screen.failSize(index, type, size);
        return RecordHead{type, size, type == kEmrEof};
      },
      [&](std::span<const uint8_t> record, uint32_t type, uint32_t index) {
        screenEmfRecord(screen, record, type, index);
      },
      &records);

  MetafileLayout layout;
  layout.kind = MetafileKind::Emf;
  layout.records = records;
  const int64_t frameWidth = int64_t{s32(header, 32)} - s32(header, 24);
  const int64_t frameHeight = int64_t{s32(header, 36)} - s32(header, 28);
  int64_t width, height;
  if (frameWidth > 0 && frameHeight > 0) {
    width = toPixels(frameWidth, 2540.0);
    height = toPixels(frameHeight, 2540.0);
  } else {
    // rclBounds is inclusive, in the reference device's pixels.
    width = int64_t{s32(header, 16)} - s32(header, 8) + 1;
    height = int64_t{s32(header, 20)} - s32(header, 12) + 1;
    if (width == 1 && height == 1) width = height = 0;  // all zero: none
  }
  checkMetafileFrame("EMF", name, width, height, bytes.size());
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  return layout;
}

// The device-independent bitmap that fills a WMF record from word `first`
// of its parameters on.
void screenWmfDib(const Screen& screen, std::span<const uint8_t> r,
                  size_t first, uint16_t function, uint32_t index) {
  const size_t at = 6 + 2 * first;
  if (r.size() <= at) return;  // the variant without a bitmap
  if (r.size() - at < 12) {
    screen.failRecord(index, function, "has a bitmap header too short");
  }
  const uint32_t headerSize = le32(r, at);
  const auto rest = r.subspan(at);
  // The pixels follow the header and palette; screen them as one block.
  screen.dib(rest, 0, std::min<uint64_t>(rest.size(), 1064), 0, rest.size(),
             index, function);
  if (headerSize >= 40) {
    const uint32_t bits = le16(rest, 14);
    const uint32_t used = le32(rest, 32);
    const uint64_t colors = bits <= 8 ? (used ? used : (1u << bits)) : 0;
    const uint64_t table = (le32(rest, 16) == 3 ? 12 : 0) + 4 * colors;
    const int64_t width = s32(rest, 4);
    const int64_t height = std::abs(int64_t{s32(rest, 8)});
    const uint64_t stride = ((uint64_t(width) * bits + 31) / 32) * 4;
    const uint32_t compression = le32(rest, 16);
    if ((compression == 0 || compression == 3) &&
        headerSize + table + stride * height > rest.size()) {
      screen.failRecord(index, function,
                        "holds fewer pixel bytes than its bitmap needs");
    }
  }
}

void screenWmfRecord(const Screen& screen, std::span<const uint8_t> r,
                     uint16_t function, uint32_t index) {
  const uint64_t params = (r.size() - 6) / 2;
  const auto need = [&](uint64_t words) {
    if (words > params) {
      screen.failRecord(index, function, "is too short for its data");
    }
  };
  switch (function) {
    case 0x0324:
    case 0x0325:  // META_POLYGON, META_POLYLINE
      need(1);
      need(1 + 2 * uint64_t{le16(r, 6)});
      break;
    case 0x0538: {  // META_POLYPOLYGON
      need(1);
      const uint64_t polys = le16(r, 6);
      need(1 + polys);
      uint64_t points = 0;
      for (uint64_t i = 0; i < polys; ++i) points += le16(r, 8 + 2 * i);
      need(1 + polys + 2 * points);
      break;
    }
    case 0x0521:  // META_TEXTOUT: count, string, y, x
      need(1);
      need(1 + (uint64_t{le16(r, 6)} + 1) / 2 + 2);
      break;
    case 0x0a32: {  // META_EXTTEXTOUT: y, x, count, options, [rect], string
      need(4);
      const uint64_t count = le16(r, 10);
      const uint16_t options = le16(r, 12);
      need(4 + ((options & 0x0006) ? 4 : 0) + (count + 1) / 2);
      break;
    }
    case 0x0f43:  // META_STRETCHDIB
      need(11);
      screenWmfDib(screen, r, 11, function, index);
      break;
    case 0x0b41:  // META_DIBSTRETCHBLT
      screenWmfDib(screen, r, 10, function, index);
      break;
    case 0x0940:  // META_DIBBITBLT
      screenWmfDib(screen, r, 8, function, index);
      break;
    case 0x0d33:  // META_SETDIBTODEV
      need(9);
      screenWmfDib(screen, r, 9, function, index);
      break;
    case 0x0142:  // META_DIBCREATEPATTERNBRUSH
      need(2);
      screenWmfDib(screen, r, 2, function, index);
      break;
    default:
      break;
  }
}

MetafileLayout screenWmf(std::span<const uint8_t> bytes,
                         const std::string& name, size_t* used) {
  const Screen screen("WMF", name);
  MetafileLayout layout;
  layout.kind = MetafileKind::Wmf;
  size_t start = 0;
  int64_t width = 0, height = 0;
  if (bytes.size() >= 4 && le32(bytes, 0) == kPlaceableKey) {
    if (bytes.size() < 22) screen.fail("its placeable header is cut off");
    layout.kind = MetafileKind::PlaceableWmf;
    const int64_t boundsWidth = int64_t{s16(bytes, 10)} - s16(bytes, 6);
    const int64_t boundsHeight = int64_t{s16(bytes, 12)} - s16(bytes, 8);
    const uint16_t unitsPerInch = le16(bytes, 14);
    if (unitsPerInch == 0) {
      screen.fail("its placeable header gives 0 units per inch");
    }
    width = toPixels(std::abs(boundsWidth), unitsPerInch);
    height = toPixels(std::abs(boundsHeight), unitsPerInch);
    checkMetafileFrame("WMF", name, width, height, bytes.size());
    start = 22;
  }
  const auto data = bytes.subspan(start);
  if (data.size() < 18) screen.fail("its header is cut off");
  if (le16(data, 2) != 9) screen.fail("its header has a wrong size");
  const uint64_t declaredBytes = 2 * uint64_t{le32(data, 6)};
  const uint64_t maxRecord = le32(data, 12);
  if (declaredBytes > data.size()) {
    screen.fail(formatMessage(
        "it declares %llu bytes but has %zu; the file is "
        "truncated",
        static_cast<unsigned long long>(declaredBytes), data.size()));
  }
  if (2 * maxRecord > data.size()) {
    screen.fail("its largest record is declared larger than the file");
  }
  uint32_t records = 0;
  *used = start + walkRecords(
                      screen, data, 18, 6,
                      [&](size_t at, uint32_t index) {
                        const uint64_t size = 2 * uint64_t{le32(data, at)};
                        const uint16_t function = le16(data, at + 4);
                        if (size < 6) screen.failSize(index, function, size);
                        return RecordHead{function, size, function == 0};
                      },
                      [&](std::span<const uint8_t> record, uint32_t function,
                          uint32_t index) {
                        if (record.size() > 2 * maxRecord) {
                          screen.failRecord(
                              index, function,
                              "is larger than the header's largest record");
                        }
                        screenWmfRecord(screen, record, function, index);
                      },
                      &records);
  layout.width = static_cast<int>(width);
  layout.height = static_cast<int>(height);
  layout.records = records;
  return layout;
}

MetafileLayout screen(std::span<const uint8_t> bytes, const std::string& name,
                      size_t* used) {
  if (bytes.size() >= 4 && le32(bytes, 0) == kEmrHeader) {
    return screenEmf(bytes, name, used);
  }
  return screenWmf(bytes, name, used);
}

std::string howItDied(int status) {
  if (WIFEXITED(status) && WEXITSTATUS(status) == kMetafileHelperFailed) {
    return "the metafile library failed on it (it raised an error it cannot "
           "report)";
  }
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    if (signal == SIGXCPU) {
      return formatMessage("drawing it took more than %d seconds",
                           kRenderCpuSeconds);
    }
    return formatMessage("the metafile library failed on it (signal %d)",
                         signal);
  }
  return "the metafile library failed on it";
}

// A descriptor of ours, closed on every exit path.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : fd_(fd) {}
  Descriptor(Descriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Descriptor& operator=(Descriptor&&) = delete;
  ~Descriptor() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

// Descriptors above the helper's 0..3, so that handing them over is a
// real dup2, which clears close-on-exec on the helper's copy only.
constexpr int kFirstFreeDescriptor = kMetafileReplyDescriptor + 1;

Descriptor movedAbove(int fd) {
  if (fd < 0 || fd >= kFirstFreeDescriptor) return Descriptor(fd);
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, kFirstFreeDescriptor);
  ::close(fd);
  return Descriptor(moved);
}

// The request in an anonymous file: the helper reads it at its pace, and
// a helper that dies early cannot block us on a full pipe.
Descriptor writeRequest(std::span<const uint8_t> records,
                        const std::string& name,
                        const MetafileLayout& layout) {
  Descriptor file = movedAbove(::memfd_create("velumbra-metafile-request",
                                              MFD_CLOEXEC));
  if (file.get() < 0) return file;
  const std::string hint = pixelLimitHint();
  MetafileRequest head;
  head.kind = static_cast<int32_t>(layout.kind);
  head.width = layout.width;
  head.height = layout.height;
  head.pixelLimit = pixelLimit();
  head.memoryLimit = decodeMemoryLimit();
  head.nameBytes = static_cast<uint32_t>(
      std::min<size_t>(name.size(), kMaxRequestText));
  head.hintBytes = static_cast<uint32_t>(
      std::min<size_t>(hint.size(), kMaxRequestText));
  head.recordBytes = records.size();
  if (!writeAllBytes(file.get(), &head, sizeof head) ||
      !writeAllBytes(file.get(), name.data(), head.nameBytes) ||
      !writeAllBytes(file.get(), hint.data(), head.hintBytes) ||
      !writeAllBytes(file.get(), records.data(), records.size()) ||
      ::lseek(file.get(), 0, SEEK_SET) != 0) {
    file.reset();
  }
  return file;
}

// Starts the helper with `request` as its standard input and `reply` as
// its reply descriptor; its signals are the defaults whatever ours are
// (an ignored SIGPIPE, say). Returns its process id, or -1 with errno.
pid_t startHelper(const std::string& helper, int request, int reply) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, request, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, reply, kMetafileReplyDescriptor);
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (int number : {SIGINT, SIGTERM, SIGPIPE, SIGSEGV, SIGBUS, SIGFPE,
                     SIGILL, SIGABRT, SIGXCPU}) {
    sigaddset(&defaults, number);
  }
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  char* const argv[] = {const_cast<char*>(helper.c_str()), nullptr};
  pid_t child = -1;
  const int failed =
      ::posix_spawn(&child, helper.c_str(), &actions, &attributes, argv,
                    environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    errno = failed;
    return -1;
  }
  return child;
}

// Where the package installs the helper, from the programs' folder.
fs::path installedHelperFolder(const fs::path& programFolder) {
  return (programFolder / ".." / "libexec" / "velumbra").lexically_normal();
}

// The running executable, which the helper is looked for beside.
std::string programPath() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string() : program.string();
}

std::string missingHelperReason(const std::string& program) {
  const fs::path folder = fs::path(program).parent_path();
  return formatMessage(
      "its drawing program %s is missing (looked beside the program in %s "
      "and in %s)",
      kMetafileHelperName, folder.string().c_str(),
      installedHelperFolder(folder).string().c_str());
}

// The libraries crash, abort or overrun on damaged records that no header
// check can rule out (a font size that turns negative under a transform,
// a description string read past its record), so they run in the helper
// process with limits on CPU time and memory; its death is a failed load.
Bitmap renderInHelper(std::span<const uint8_t> records,
                      const std::string& name, MetafileLayout& layout) {
  const char* format = layout.kind == MetafileKind::Emf ? "EMF" : "WMF";
  const std::string helper = findMetafileHelper(programPath());
  if (helper.empty()) {
    throwDecodeError(GpStatus::GenericError, format, name,
                     missingHelperReason(programPath()));
  }
  const Descriptor request = writeRequest(records, name, layout);
  int fds[2] = {-1, -1};
  if (request.get() < 0 || ::pipe2(fds, O_CLOEXEC) != 0) {
    throwDecodeError(GpStatus::OutOfMemory, format, name,
                     "cannot start the drawing process");
  }
  Descriptor replyIn = movedAbove(fds[0]);
  Descriptor replyOut = movedAbove(fds[1]);
  if (replyIn.get() < 0 || replyOut.get() < 0) {
    throwDecodeError(GpStatus::OutOfMemory, format, name,
                     "cannot start the drawing process");
  }
  const pid_t child = startHelper(helper, request.get(), replyOut.get());
  if (child < 0) {
    throwDecodeError(GpStatus::GenericError, format, name,
                     formatMessage("cannot start its drawing program %s (%s)",
                                   helper.c_str(), std::strerror(errno)));
  }
  // Only the helper may hold the writing end: its exit ends the reply.
  replyOut.reset();
  const int fd = replyIn.get();
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::seconds(kRenderWallSeconds);
  const auto finish = [&](bool kill) {
    if (kill) ::kill(child, SIGKILL);
    replyIn.reset();
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
  };
  MetafileReply reply{};
  if (!readAllBytes(fd, &reply, sizeof reply, deadline)) {
    const bool late = std::chrono::steady_clock::now() >= deadline;
    const int status = finish(true);
    throwDecodeError(GpStatus::GenericError, format, name,
                     late
                         ? formatMessage("drawing it took more than %d seconds",
                                         kRenderWallSeconds)
                         : howItDied(status));
  }
  if (reply.status != static_cast<int32_t>(GpStatus::Ok)) {
    std::string message(std::min<uint32_t>(reply.messageBytes, 4096), '\0');
    const bool complete =
        readAllBytes(fd, message.data(), message.size(), deadline);
    finish(!complete);
    if (!complete) message = decodeMessage(format, name, "drawing it failed");
    throw ImageDecodeError(static_cast<GpStatus>(reply.status), message);
  }
  // The helper checked the size; a damaged reply must not size our memory.
  if (reply.width <= 0 || reply.height <= 0 || reply.width > kMaxMetafileSide ||
      reply.height > kMaxMetafileSide ||
      (layout.width > 0 &&
       (reply.width != layout.width || reply.height != layout.height))) {
    finish(true);
    throwDecodeError(GpStatus::GenericError, format, name,
                     "the drawing process sent a wrong size");
  }
  layout.width = reply.width;
  layout.height = reply.height;
  Bitmap bitmap(reply.width, reply.height, PixelFormat::pf32bit);
  for (int y = 0; y < reply.height; ++y) {
    if (!readAllBytes(fd, bitmap.scanLine(y), 4 * size_t(reply.width),
                      deadline)) {
      const int status = finish(true);
      throwDecodeError(GpStatus::GenericError, format, name, howItDied(status));
    }
  }
  finish(false);
  return bitmap;
}

}  // namespace

std::string findMetafileHelper(const std::string& program) {
  std::vector<std::string> candidates;
  if (!program.empty()) {
    const fs::path folder = fs::path(program).parent_path();
    candidates.push_back((folder / kMetafileHelperName).string());
    candidates.push_back(
        (installedHelperFolder(folder) / kMetafileHelperName).string());
  }
  if (velumbraBuiltMetafileHelper) {
    candidates.push_back(velumbraBuiltMetafileHelper());
  }
  for (const std::string& candidate : candidates) {
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

MetafileLayout screenMetafile(std::span<const uint8_t> bytes,
                              const std::string& name) {
  size_t used = 0;
  return screen(bytes, name, &used);
}

DecodedImage decodeMetafile(std::span<const uint8_t> bytes,
                            const std::string& name) {
  size_t used = 0;
  MetafileLayout layout = screen(bytes, name, &used);
  // Only the screened records reach the libraries.
  DecodedImage image;
  image.bitmap = renderInHelper(bytes.first(used), name, layout);
  image.sourceBits = 32;
  image.hasAlpha = true;
  return image;
}

}  // namespace velumbra

// GCC names AddressSanitizer by a macro; clang (the fuzz build) only
// answers __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define VELUMBRA_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELUMBRA_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(VELUMBRA_ADDRESS_SANITIZER)
// Fontconfig's configuration, once loaded (the window's fonts load it),
// lives as long as the process; LeakSanitizer would report it at every
// exit. Scoped to fontconfig's own allocations.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\n";
}
#endif
