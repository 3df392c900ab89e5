// Small EMF and WMF files written record by record, for the metafile tests
// and the loading bench. Coordinates are logical units; the EMF reference
// device is 96 pixels per inch and maps one logical unit to one pixel, so a
// frame of N pixels is N * 2540 / 96 hundredths of a millimetre.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "../toolkit/bmp_fixtures.h"

namespace velumbra::testutil {

using MetaBytes = Bytes;

inline void setLe32(MetaBytes& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
inline uint32_t floatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, 4);
  return bits;
}

// COLORREF: 0x00BBGGRR.
constexpr uint32_t colorRef(uint8_t r, uint8_t g, uint8_t b) {
  return r | (uint32_t{g} << 8) | (uint32_t{b} << 16);
}

// Frame in pixels at 96 per inch, as hundredths of a millimetre.
constexpr int32_t hundredthsMm(int pixels) { return pixels * 2540 / 96; }

class EmfBuilder {
 public:
  // `frame` in hundredths of a millimetre, `bounds` in device pixels,
  // both left, top, right, bottom.
  EmfBuilder(std::vector<int32_t> frame, std::vector<int32_t> bounds)
      : frame_(std::move(frame)), bounds_(std::move(bounds)) {}
  // A picture of width x height pixels with its frame and bounds set.
  static EmfBuilder ofPixels(int width, int height) {
    return EmfBuilder({0, 0, hundredthsMm(width), hundredthsMm(height)},
                      {0, 0, width - 1, height - 1});
  }

  // Any record: its type and the words after the size.
  EmfBuilder& record(uint32_t type, const std::vector<uint32_t>& words) {
    put32le(body_, type);
    put32le(body_, static_cast<uint32_t>(8 + 4 * words.size()));
    for (uint32_t w : words) put32le(body_, w);
    ++records_;
    return *this;
  }
  EmfBuilder& rawRecord(const MetaBytes& bytes) {
    body_.insert(body_.end(), bytes.begin(), bytes.end());
    ++records_;
    return *this;
  }

  EmfBuilder& solidBrush(uint32_t handle, uint32_t color) {
    return record(39, {handle, 0, color, 0});  // EMR_CREATEBRUSHINDIRECT
  }
  EmfBuilder& pen(uint32_t handle, uint32_t width, uint32_t color) {
    return record(38, {handle, 0, width, 0, color});  // EMR_CREATEPEN
  }
  EmfBuilder& select(uint32_t handle) { return record(37, {handle}); }
  EmfBuilder& rectangle(int l, int t, int r, int b) {
    return record(43, {u(l), u(t), u(r), u(b)});  // EMR_RECTANGLE
  }
  EmfBuilder& moveTo(int x, int y) { return record(27, {u(x), u(y)}); }
  EmfBuilder& lineTo(int x, int y) { return record(54, {u(x), u(y)}); }
  // EMR_EXTCREATEFONTINDIRECTW: a font `height` pixels tall, by name.
  EmfBuilder& font(uint32_t handle, int height, const std::string& face) {
    MetaBytes r;
    put32le(r, 82);
    put32le(r, 8 + 4 + 92);
    put32le(r, handle);
    put32le(r, u(-height));
    for (int i = 0; i < 3; ++i) put32le(r, 0);  // width, escapement, orient.
    put32le(r, 400);                            // weight
    put32le(r, 0);                              // italic .. charset
    put32le(r, 0);                              // precision .. pitch
    for (size_t i = 0; i < 32; ++i) {
      put16le(r, i < face.size() ? static_cast<uint8_t>(face[i]) : 0);
    }
    return rawRecord(r);
  }
  EmfBuilder& textColor(uint32_t color) { return record(24, {color}); }
  EmfBuilder& transparentText() { return record(18, {1}); }  // SETBKMODE
  // EMR_EXTTEXTOUTW of ASCII `text` with its reference point at (x, y).
  EmfBuilder& text(int x, int y, const std::string& text) {
    const uint32_t n = static_cast<uint32_t>(text.size());
    const uint32_t stringBytes = (2 * n + 3) & ~3u;
    MetaBytes r;
    put32le(r, 84);
    put32le(r, 76 + stringBytes + 4 * n);
    for (int i = 0; i < 4; ++i) put32le(r, 0);  // rclBounds
    put32le(r, 1);                              // GM_COMPATIBLE
    put32le(r, floatBits(1.0f));
    put32le(r, floatBits(1.0f));
    put32le(r, u(x));
    put32le(r, u(y));
    put32le(r, n);
    put32le(r, 76);                             // offString
    put32le(r, 0);                              // options
    for (int i = 0; i < 4; ++i) put32le(r, 0);  // rcl
    put32le(r, 76 + stringBytes);               // offDx
    for (char c : text) put16le(r, static_cast<uint8_t>(c));
    while (r.size() < 76 + stringBytes) r.push_back(0);
    for (uint32_t i = 0; i < n; ++i) put32le(r, 9);
    return rawRecord(r);
  }
  // EMR_STRETCHDIBITS of a 24-bit top-down image of w x h BGR pixels,
  // drawn at (x, y) unscaled.
  EmfBuilder& stretchDiBits(int x, int y, int w, int h,
                            const std::vector<uint8_t>& bgr) {
    const uint32_t stride = (3 * w + 3) & ~3u;
    const uint32_t bits = stride * h;
    MetaBytes r;
    put32le(r, 81);
    put32le(r, 80 + 40 + bits);
    for (int v : {x, y, x + w - 1, y + h - 1}) put32le(r, u(v));
    for (int v : {x, y, 0, 0, w, h}) put32le(r, u(v));
    put32le(r, 80);        // offBmiSrc
    put32le(r, 40);        // cbBmiSrc
    put32le(r, 120);       // offBitsSrc
    put32le(r, bits);      // cbBitsSrc
    put32le(r, 0);         // DIB_RGB_COLORS
    put32le(r, 0xCC0020);  // SRCCOPY
    put32le(r, u(w));
    put32le(r, u(h));
    put32le(r, 40);
    put32le(r, u(w));
    put32le(r, u(-h));  // top-down
    put16le(r, 1);
    put16le(r, 24);
    for (int i = 0; i < 6; ++i) put32le(r, 0);
    for (int row = 0; row < h; ++row) {
      for (int i = 0; i < 3 * w; ++i) r.push_back(bgr[row * 3 * w + i]);
      for (uint32_t i = 3 * w; i < stride; ++i) r.push_back(0);
    }
    return rawRecord(r);
  }
  // EMR_COMMENT holding EMF+ records: a dual file's header, one solid
  // fill of `argb` over the rectangle, and the end of the EMF+ part.
  EmfBuilder& emfPlusFill(uint32_t argb, float x, float y, float w, float h) {
    MetaBytes plus;
    put32le(plus, 0x2B464D45);  // "EMF+"
    put16le(plus, 0x4001);      // EmfPlusHeader
    put16le(plus, 1);           // dual
    put32le(plus, 28);
    put32le(plus, 16);
    put32le(plus, 0xDBC01002);
    put32le(plus, 1);  // video display
    put32le(plus, 96);
    put32le(plus, 96);
    put16le(plus, 0x400A);  // EmfPlusFillRects
    put16le(plus, 0x8000);  // brush given as a colour
    put32le(plus, 12 + 8 + 16);
    put32le(plus, 8 + 16);
    put32le(plus, argb);
    put32le(plus, 1);
    for (float f : {x, y, w, h}) put32le(plus, floatBits(f));
    put16le(plus, 0x4002);  // EmfPlusEndOfFile
    put16le(plus, 0);
    put32le(plus, 12);
    put32le(plus, 0);
    MetaBytes r;
    put32le(r, 70);
    put32le(r, static_cast<uint32_t>(12 + plus.size()));
    put32le(r, static_cast<uint32_t>(plus.size()));
    r.insert(r.end(), plus.begin(), plus.end());
    return rawRecord(r);
  }

  MetaBytes build() const {
    MetaBytes out;
    put32le(out, 1);
    put32le(out, 108);
    for (int32_t v : bounds_) put32le(out, u(v));
    for (int32_t v : frame_) put32le(out, u(v));
    put32le(out, 0x464D4520);  // " EMF"
    put32le(out, 0x10000);
    const size_t total = 108 + body_.size() + 20;
    put32le(out, static_cast<uint32_t>(total));
    put32le(out, records_ + 2);
    put16le(out, 8);  // handles
    put16le(out, 0);
    put32le(out, 0);    // nDescription
    put32le(out, 0);    // offDescription
    put32le(out, 0);    // nPalEntries
    put32le(out, 960);  // reference device: 960 x 960 px on 254 x 254 mm
    put32le(out, 960);
    put32le(out, 254);
    put32le(out, 254);
    put32le(out, 0);
    put32le(out, 0);
    put32le(out, 0);
    put32le(out, 254000);
    put32le(out, 254000);
    out.insert(out.end(), body_.begin(), body_.end());
    for (uint32_t w : {14u, 20u, 0u, 16u, 20u}) put32le(out, w);  // EMR_EOF
    return out;
  }

 private:
  static uint32_t u(int v) { return static_cast<uint32_t>(v); }

  std::vector<int32_t> frame_;
  std::vector<int32_t> bounds_;
  MetaBytes body_;
  uint32_t records_ = 0;
};

class WmfBuilder {
 public:
  // A placeable file with bounds (l, t, r, b) in units of `unitsPerInch`
  // and a window of the same extent; without `placeable`, a plain file.
  WmfBuilder& placeable(int l, int t, int r, int b, int unitsPerInch) {
    placeable_ = {l, t, r, b, unitsPerInch};
    return *this;
  }
  WmfBuilder& record(uint16_t function, const std::vector<uint16_t>& words) {
    put32le(body_, static_cast<uint32_t>(3 + words.size()));
    put16le(body_, function);
    for (uint16_t w : words) put16le(body_, w);
    maxRecord_ = std::max<uint32_t>(maxRecord_, 3 + words.size());
    return *this;
  }
  WmfBuilder& window(int x, int y, int w, int h) {
    record(0x020B, {s(y), s(x)});         // META_SETWINDOWORG
    return record(0x020C, {s(h), s(w)});  // META_SETWINDOWEXT
  }
  WmfBuilder& solidBrush(uint32_t color) {
    return record(0x02FC, {0, static_cast<uint16_t>(color & 0xFFFF),
                           static_cast<uint16_t>(color >> 16), 0});
  }
  WmfBuilder& pen(int width, uint32_t color) {
    return record(0x02FA,
                  {0, s(width), 0, static_cast<uint16_t>(color & 0xFFFF),
                   static_cast<uint16_t>(color >> 16)});
  }
  WmfBuilder& select(int index) { return record(0x012D, {s(index)}); }
  WmfBuilder& rectangle(int l, int t, int r, int b) {
    return record(0x041B, {s(b), s(r), s(t), s(l)});
  }
  WmfBuilder& moveTo(int x, int y) { return record(0x0214, {s(y), s(x)}); }
  WmfBuilder& lineTo(int x, int y) { return record(0x0213, {s(y), s(x)}); }

  MetaBytes build() const {
    MetaBytes out;
    if (!placeable_.empty()) {
      MetaBytes head;
      put32le(head, 0x9AC6CDD7);
      put16le(head, 0);
      for (int i = 0; i < 4; ++i) put16le(head, s(placeable_[i]));
      put16le(head, s(placeable_[4]));
      put32le(head, 0);
      uint16_t sum = 0;
      for (size_t i = 0; i < head.size(); i += 2) {
        sum ^= static_cast<uint16_t>(head[i] | (head[i + 1] << 8));
      }
      put16le(head, sum);
      out = head;
    }
    const uint32_t words = 9 + static_cast<uint32_t>(body_.size() / 2) + 3;
    put16le(out, 1);
    put16le(out, 9);
    put16le(out, 0x0300);
    put32le(out, words);
    put16le(out, 4);  // objects
    put32le(out, maxRecord_);
    put16le(out, 0);
    out.insert(out.end(), body_.begin(), body_.end());
    put32le(out, 3);  // META_EOF
    put16le(out, 0);
    return out;
  }

 private:
  static uint16_t s(int v) { return static_cast<uint16_t>(v); }

  std::vector<int> placeable_;
  MetaBytes body_;
  uint32_t maxRecord_ = 3;
};

// A logo as office programs export one: a filled box and a rule under it on
// nothing, scaled to a width x height frame.
inline MetaBytes logoEmf(int width, int height) {
  return EmfBuilder::ofPixels(width, height)
      .solidBrush(1, colorRef(20, 30, 160))
      .select(1)
      .rectangle(width / 5, height / 4, width * 4 / 5, height * 7 / 10)
      .pen(2, 3, 0)
      .select(2)
      .moveTo(width / 15, height * 7 / 8)
      .lineTo(width * 14 / 15, height * 7 / 8)
      .build();
}

}  // namespace velumbra::testutil
