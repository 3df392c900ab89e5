// Compiled once per SIMD target: foreach_target.h includes this file again
// for each instruction set, and HWY_DYNAMIC_DISPATCH picks one at run time.
#include "engine/cleanup_kernels.h"

#include <algorithm>
#include <cstdlib>

#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "engine/cleanup_kernels.cpp"
#include "hwy/foreach_target.h"  // IWYU pragma: keep
#include "hwy/highway.h"
#include "toolkit/simd_rows-inl.h"

// From here to HWY_AFTER_NAMESPACE the code is compiled with the current target's instruction-set
// attributes.
HWY_BEFORE_NAMESPACE();
namespace velumbra {
namespace HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

// Blends two rows of 16-bit factors with a weight from 0 to 256: `out` is above * (256 - weight) /
// 256 plus below * weight / 256, each term floored on its own.
void BlendFactorRows(const uint16_t* HWY_RESTRICT above,
                     const uint16_t* HWY_RESTRICT below,
                     uint16_t* HWY_RESTRICT out, size_t count, int weight) {
  if (weight <= 0 || weight >= 256) {
    // Weight 0 or 256 would need a factor of 256 << 8 = 65536, which does not fit a 16-bit lane,
    // so these ends copy one row as it is.
    std::copy(weight <= 0 ? above : below, (weight <= 0 ? above : below) + count,
              out);
    return;
  }
  const hn::ScalableTag<uint16_t> d;
  // MulHigh keeps (x * factor) >> 16, so a factor of (256 - w) << 8 gives x * (256 - w) / 256.
  // With weight 64, above 1000 and below 2000: 750 + 500 = 1250.
  const auto upper = hn::Set(d, static_cast<uint16_t>((256 - weight) << 8));
  const auto lower = hn::Set(d, static_cast<uint16_t>(weight << 8));
  auto step = [&](size_t i) {
    hn::StoreU(hn::Add(hn::MulHigh(hn::LoadU(d, above + i), upper),
                       hn::MulHigh(hn::LoadU(d, below + i), lower)),
               d, out + i);
  };
  // The part of the row left over after whole vectors goes through the scalar version of the same
  // formula, so every element gets the same bytes.
  ForEachVectorThenRest(count, hn::Lanes(d), step, [&](size_t i, size_t n) {
    scalar::blendFactorRows(above + i, below + i, out + i, n, weight);
  });
}

// Scales each byte by a factor in 1/1024 steps, rounding from the byte's middle: ((byte << 6 | 32)
// * factor) >> 16, capped at 255.
void ScaleBytes(uint8_t* HWY_RESTRICT bytes,
                const uint16_t* HWY_RESTRICT factors, size_t count) {
  const hn::ScalableTag<uint16_t> d16;
  const hn::RebindToSigned<decltype(d16)> di;
  const hn::Rebind<uint8_t, decltype(d16)> d8;
  const auto half = hn::Set(d16, 32);
  const auto top = hn::Set(d16, 255);
  auto step = [&](size_t i) {
    const auto value = hn::PromoteTo(d16, hn::LoadU(d8, bytes + i));
    // byte << 6 | 32 is at most 16352, so it fits 16 bits. Byte 100 and factor 1024 give 6432 *
    // 1024 >> 16 = 100. Factor 2048 gives 201.
    const auto scaled = hn::MulHigh(hn::Or(hn::ShiftLeft<6>(value), half),
                                    hn::LoadU(d16, factors + i));
    // Highway narrows 16 bits to 8 from signed lanes; the values fit.
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, hn::Min(scaled, top))), d8,
               bytes + i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d16), step, [&](size_t i, size_t n) {
    scalar::scaleBytes(bytes + i, factors + i, n);
  });
}

// Marks how far each pixel lies from the paper colour. A pixel within `tolerance` of the paper's
// luminance, with every channel within `hueTolerance` of the paper once that luminance shift is
// removed, gets 0. Any other pixel gets its strongest channelCoverage.
void FringeCoverageRow(const uint8_t* HWY_RESTRICT bgr,
                       uint8_t* HWY_RESTRICT coverage, size_t count,
                       const FringeParams& params) {
  const hn::ScalableTag<uint16_t> d16;
  const hn::RebindToSigned<decltype(d16)> di;
  const hn::Rebind<uint8_t, decltype(d16)> d8;
  const auto paperLuminance = hn::Set(di, params.paperLuminance);
  // Lt against tolerance + 1 is the scalar code's <= tolerance.
  const auto withinShift = hn::Set(di, static_cast<int16_t>(params.tolerance + 1));
  const auto withinHue = hn::Set(di, static_cast<int16_t>(params.hueTolerance + 1));
  auto step = [&](size_t i) {
    hn::Vec<decltype(d8)> b8, g8, r8;
    hn::LoadInterleaved3(d8, bgr + 3 * i, b8, g8, r8);
    const hn::Vec<decltype(d16)> channels[3] = {
        hn::PromoteTo(d16, b8), hn::PromoteTo(d16, g8), hn::PromoteTo(d16, r8)};
    // (77 R + 150 G + 29 B + 128) >> 8 stays below 2^16.
    const auto luminance = hn::ShiftRight<8>(hn::Add(
        hn::Add(hn::Mul(channels[2], hn::Set(d16, 77)),
                hn::Mul(channels[1], hn::Set(d16, 150))),
        hn::Add(hn::Mul(channels[0], hn::Set(d16, 29)), hn::Set(d16, 128))));
    // The luminance is at most 255, so the signed bit cast keeps its value and the shift can go
    // negative.
    const auto shift = hn::Sub(hn::BitCast(di, luminance), paperLuminance);
    auto paper = hn::Lt(hn::Abs(shift), withinShift);
    auto level = hn::Zero(d16);
    for (int c = 0; c < 3; ++c) {
      const auto paperValue = hn::Set(d16, static_cast<uint16_t>(params.paper[c]));
      // Removing the overall shift lets an evenly darker or lighter grey still count as paper.
      // Paper (240, 240, 240) against pixel (230, 230, 230) gives a shift of -10 and a hue of 0 in
      // every channel.
      const auto hue = hn::Sub(hn::Sub(hn::BitCast(di, channels[c]),
                                       hn::BitCast(di, paperValue)),
                               shift);
      paper = hn::And(paper, hn::Lt(hn::Abs(hue), withinHue));
      const auto darker = hn::SaturatedSub(paperValue, channels[c]);
      const auto lighter = hn::SaturatedSub(channels[c], paperValue);
      // MulHigh(d << 8, scale) equals (d << 8) * scale >> 16, the same number channelCoverage
      // computes. darker and lighter cannot both be nonzero.
      level = hn::Max(level, hn::MulHigh(hn::ShiftLeft<8>(darker),
                                         hn::Set(d16, params.darkScale[c])));
      level = hn::Max(level, hn::MulHigh(hn::ShiftLeft<8>(lighter),
                                         hn::Set(d16, params.lightScale[c])));
    }
    level = hn::IfThenZeroElse(hn::RebindMask(d16, paper), level);
    // DemoteTo saturates into 0..255, playing the part of the scalar code's min(level, 255).
    hn::StoreU(hn::DemoteTo(d8, hn::BitCast(di, level)), d8, coverage + i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d16), step, [&](size_t i, size_t n) {
    scalar::fringeCoverageRow(bgr + 3 * i, coverage + i, n, params);
  });
}

// Resets a pixel to the paper colour when its coverage is 0 or under half of `strongest` at that
// position. Returns how many pixels were not the paper colour before.
size_t TrimFringeRow(uint8_t* HWY_RESTRICT bgr,
                     const uint8_t* HWY_RESTRICT coverage,
                     const uint8_t* HWY_RESTRICT strongest, size_t count,
                     const FringeParams& params) {
  const hn::ScalableTag<uint8_t> d;
  const auto zero = hn::Zero(d);
  const hn::Vec<decltype(d)> paper[3] = {
      hn::Set(d, static_cast<uint8_t>(params.paper[0])),
      hn::Set(d, static_cast<uint8_t>(params.paper[1])),
      hn::Set(d, static_cast<uint8_t>(params.paper[2]))};
  size_t changed = 0;
  auto step = [&](size_t i) {
    const auto level = hn::LoadU(d, coverage + i);
    // 2 * level < strongest, without leaving 8 bits: level < (strongest + 1) / 2.
    const auto cut = hn::Or(
        hn::Eq(level, zero),
        hn::Lt(level, hn::AverageRound(hn::LoadU(d, strongest + i), zero)));
    hn::Vec<decltype(d)> b, g, r;
    hn::LoadInterleaved3(d, bgr + 3 * i, b, g, r);
    const auto alreadyPaper = hn::And(
        hn::Eq(b, paper[0]), hn::And(hn::Eq(g, paper[1]), hn::Eq(r, paper[2])));
    // Pixels already equal to the paper are still written but not counted, so the return counts
    // only real changes.
    changed += hn::CountTrue(d, hn::AndNot(alreadyPaper, cut));
    hn::StoreInterleaved3(hn::IfThenElse(cut, paper[0], b),
                          hn::IfThenElse(cut, paper[1], g),
                          hn::IfThenElse(cut, paper[2], r), d, bgr + 3 * i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d), step, [&](size_t i, size_t n) {
    changed += scalar::trimFringeRow(bgr + 3 * i, coverage + i, strongest + i,
                                     n, params);
  });
  return changed;
}

// Packs one bit per pixel, least significant bit first, set when the pixel is anything but pure
// white (255, 255, 255).
void InkMaskRow(const uint8_t* HWY_RESTRICT bgr, size_t count,
                uint8_t* HWY_RESTRICT bits) {
#if HWY_TARGET == HWY_SCALAR
  // One-lane vectors would store a byte for each pixel's bit.
  scalar::inkMaskRow(bgr, count, bits);
#else
  const hn::ScalableTag<uint8_t> d;
  const auto white = hn::Set(d, 0xFF);
  auto step = [&](size_t i) {
    hn::Vec<decltype(d)> b, g, r;
    hn::LoadInterleaved3(d, bgr + 3 * i, b, g, r);
    // The AND of three bytes is 0xFF only when all three are 0xFF.
    const auto ink = hn::Ne(hn::And(b, hn::And(g, r)), white);
    // Whole vectors hold a multiple of 8 byte lanes, so `i` is a multiple of 8 and i / 8 is the
    // exact byte where this vector's bits begin.
    hn::StoreMaskBits(d, ink, bits + i / 8);
  };
  // Whole vectors start at a byte's first bit, so the rest does too.
  ForEachVectorThenRest(count, hn::Lanes(d), step, [&](size_t i, size_t n) {
    scalar::inkMaskRow(bgr + 3 * i, n, bits + i / 8);
  });
#endif
}

// Turns a 24-bit row into 32-bit pixels with alpha. Alpha is the strongest channel's coverage
// against the paper, passed through the ramp. Colour is either `paintColor` or the pixel
// un-blended from the paper by inverseAlpha[alpha]. Pure white, or any pixel whose alpha comes out
// 0, becomes transparent white.
void SoftAlphaRow(const uint8_t* HWY_RESTRICT bgr, uint8_t* HWY_RESTRICT bgra,
                  size_t count, const SoftAlphaRowParams& params) {
  // The lanes are 32 bits wide because (distance << 8) * scale and the un-blend product both
  // outgrow 16 bits.
  const hn::ScalableTag<uint32_t> d32;
  const hn::RebindToSigned<decltype(d32)> di;
  const hn::Rebind<uint8_t, decltype(d32)> d8;
  const auto white = hn::Set(d32, 255);
  const auto rampStart = hn::Set(d32, params.rampStart);
  const auto rampScale = hn::Set(d32, params.rampScale);
  const auto half = hn::Set(d32, 128);
  auto step = [&](size_t i) {
    hn::Vec<decltype(d8)> b8, g8, r8;
    hn::LoadInterleaved3(d8, bgr + 3 * i, b8, g8, r8);
    const hn::Vec<decltype(d32)> channels[3] = {
        hn::PromoteTo(d32, b8), hn::PromoteTo(d32, g8), hn::PromoteTo(d32, r8)};
    const auto cleared = hn::And(
        hn::Eq(channels[0], white),
        hn::And(hn::Eq(channels[1], white), hn::Eq(channels[2], white)));
    auto coverage = hn::Zero(d32);
    for (int c = 0; c < 3; ++c) {
      const auto paper = hn::Set(d32, params.paper[c]);
      // max(paper, c) - c is the distance below the paper and max(paper, c) - paper the distance
      // above it; one of the two is always 0.
      const auto darker = hn::Sub(hn::Max(paper, channels[c]), channels[c]);
      const auto lighter = hn::Sub(hn::Max(paper, channels[c]), paper);
      coverage = hn::Max(coverage, hn::ShiftRight<16>(hn::Mul(
          hn::ShiftLeft<8>(darker), hn::Set(d32, params.darkScale[c]))));
      coverage = hn::Max(coverage, hn::ShiftRight<16>(hn::Mul(
          hn::ShiftLeft<8>(lighter), hn::Set(d32, params.lightScale[c]))));
    }
    // Coverage at or below rampStart gives 0; above it, alpha rises by rampScale / 256 per step.
    // With rampStart 20, rampScale 512 and coverage 60: (40 * 512 + 128) >> 8 = 80.
    const auto ramped = hn::Min(
        hn::ShiftRight<8>(hn::Add(
            hn::Mul(hn::Sub(hn::Max(coverage, rampStart), rampStart), rampScale),
            half)),
        white);
    // Pure white is made fully transparent whatever its coverage.
    const auto alpha = hn::IfThenZeroElse(cleared, ramped);
    const auto transparent = hn::RebindMask(di, hn::Eq(alpha, hn::Zero(d32)));
    hn::Vec<decltype(di)> out[3];
    if (params.paint) {
      for (int c = 0; c < 3; ++c) out[c] = hn::Set(di, params.paintColor[c]);
    } else {
      // Fetches inverseAlpha[alpha] for each lane. Lanes with alpha 0 are overwritten with 255
      // below, so their fetched factor has no effect.
      const auto inverse =
          hn::GatherIndex(di, params.inverseAlpha, hn::BitCast(di, alpha));
      for (int c = 0; c < 3; ++c) {
        const auto paper = hn::Set(di, static_cast<int32_t>(params.paper[c]));
        const auto shift = hn::ShiftRight<8>(hn::Add(
            hn::Mul(hn::Sub(hn::BitCast(di, channels[c]), paper), inverse),
            hn::Set(di, 128)));
        out[c] = hn::Min(hn::Max(hn::Add(paper, shift), hn::Zero(di)),
                         hn::Set(di, 255));
      }
    }
    for (int c = 0; c < 3; ++c) {
      // Fully transparent pixels are stored as white even when painting, the same as the scalar
      // loop's 255.
      out[c] = hn::IfThenElse(transparent, hn::Set(di, 255), out[c]);
    }
    hn::StoreInterleaved4(hn::DemoteTo(d8, out[0]), hn::DemoteTo(d8, out[1]),
                          hn::DemoteTo(d8, out[2]),
                          hn::DemoteTo(d8, hn::BitCast(di, alpha)), d8,
                          bgra + 4 * i);
  };
  ForEachVectorThenRest(count, hn::Lanes(d32), step, [&](size_t i, size_t n) {
    scalar::softAlphaRow(bgr + 3 * i, bgra + 4 * i, n, params);
  });
}

// Halves a pair of rows both ways. Each 2 x 2 block of 24-bit pixels becomes one word: the rounded
// mean of its four values per channel, with red in bits 24..31, green in 16..23, blue in 8..15 and
// the low byte 0. An odd last column is paired with itself.
void HalfSizeRow(const uint8_t* HWY_RESTRICT top,
                 const uint8_t* HWY_RESTRICT bottom, uint32_t* HWY_RESTRICT out,
                 size_t count) {
#if HWY_TARGET == HWY_SCALAR
  // One-lane vectors hold no pair of pixels.
  scalar::halfSizeRow(top, bottom, out, count);
#else
  const hn::ScalableTag<uint8_t> d8;
  const hn::Repartition<uint16_t, decltype(d8)> d16;
  const auto low = hn::Set(d16, 0xFF);
  const auto two = hn::Set(d16, 2);
  // Read as 16-bit lanes, the bytes of a channel pair up each pixel with
  // its right-hand neighbour: low byte plus high byte is the pair's sum.
  const auto pairSums = [&](hn::Vec<decltype(d8)> channel) {
    const auto pairs = hn::BitCast(d16, channel);
    return hn::Add(hn::And(pairs, low), hn::ShiftRight<8>(pairs));
  };
  auto step = [&](size_t i) {
    hn::Vec<decltype(d8)> tb, tg, tr, bb, bg, br;
    hn::LoadInterleaved3(d8, top + 3 * i, tb, tg, tr);
    hn::LoadInterleaved3(d8, bottom + 3 * i, bb, bg, br);
    const auto mean = [&](auto t, auto b) {
      // Adding 2 before >> 2 rounds the four-value sum to the nearest mean.
      return hn::ShiftRight<2>(hn::Add(hn::Add(pairSums(t), pairSums(b)), two));
    };
    const auto blue = mean(tb, bb);
    const auto green = mean(tg, bg);
    const auto red = mean(tr, br);
    // Each word's low half is blue << 8, its high half red << 8 | green.
    hn::StoreInterleaved2(hn::ShiftLeft<8>(blue),
                          hn::Or(hn::ShiftLeft<8>(red), green), d16,
                          reinterpret_cast<uint16_t*>(out + i / 2));
  };
  // Whole vectors of pixel pairs; the rest (and an odd last pixel) plain.
  const size_t pairs = count / 2 * 2;
  ForEachVectorThenRest(pairs, hn::Lanes(d8), step, [](size_t, size_t) {});
  // `done` is the even number of pixels the vectors covered. With 16 lanes and count 37: pairs is
  // 36, `done` is 32, and the scalar code writes out[16..18] from pixels 32..36, reaching ceil(37
  // / 2) = 19 words.
  const size_t done = pairs / hn::Lanes(d8) * hn::Lanes(d8);
  if (done < count) {
    scalar::halfSizeRow(top + 3 * done, bottom + 3 * done, out + done / 2,
                        count - done);
  }
#endif
}

}  // namespace HWY_NAMESPACE
}  // namespace velumbra
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace velumbra {

// Builds a per-target table for each kernel. The wrappers below call the best kernel for the
// running processor through HWY_DYNAMIC_DISPATCH.
HWY_EXPORT(InkMaskRow);
HWY_EXPORT(SoftAlphaRow);
HWY_EXPORT(HalfSizeRow);
HWY_EXPORT(BlendFactorRows);
HWY_EXPORT(ScaleBytes);
HWY_EXPORT(FringeCoverageRow);
HWY_EXPORT(TrimFringeRow);

void inkMaskRow(const uint8_t* bgr, size_t count, uint8_t* bits) {
  HWY_DYNAMIC_DISPATCH(InkMaskRow)(bgr, count, bits);
}

void softAlphaRow(const uint8_t* bgr, uint8_t* bgra, size_t count,
                  const SoftAlphaRowParams& params) {
  HWY_DYNAMIC_DISPATCH(SoftAlphaRow)(bgr, bgra, count, params);
}

void halfSizeRow(const uint8_t* top, const uint8_t* bottom, uint32_t* out,
                 size_t count) {
  HWY_DYNAMIC_DISPATCH(HalfSizeRow)(top, bottom, out, count);
}

void blendFactorRows(const uint16_t* above, const uint16_t* below,
                     uint16_t* out, size_t count, int weight) {
  HWY_DYNAMIC_DISPATCH(BlendFactorRows)(above, below, out, count, weight);
}

void scaleBytes(uint8_t* bytes, const uint16_t* factors, size_t count) {
  HWY_DYNAMIC_DISPATCH(ScaleBytes)(bytes, factors, count);
}

void fringeCoverageRow(const uint8_t* bgr, uint8_t* coverage, size_t count,
                       const FringeParams& params) {
  HWY_DYNAMIC_DISPATCH(FringeCoverageRow)(bgr, coverage, count, params);
}

size_t trimFringeRow(uint8_t* bgr, const uint8_t* coverage,
                     const uint8_t* strongest, size_t count,
                     const FringeParams& params) {
  return HWY_DYNAMIC_DISPATCH(TrimFringeRow)(bgr, coverage, strongest, count,
                                             params);
}

namespace scalar {
namespace {

// One channel's coverage against the paper's value in it, in 1/255 steps:
// the distance << 8 times the scale of the side the value lies on, >> 16.
uint32_t channelCoverage(uint32_t value, uint32_t paper, uint32_t darkScale,
                         uint32_t lightScale) {
  const uint32_t distance = value < paper ? paper - value : value - paper;
  // Paper 240, value 200 and darkScale 512 give a distance of 40 and (40 << 8) * 512 >> 16 = 80.
  // Equal values give 0 whichever scale is picked.
  return ((distance << 8) * (value < paper ? darkScale : lightScale)) >> 16;
}

}  // namespace

void inkMaskRow(const uint8_t* bgr, size_t count, uint8_t* bits) {
  // Bits are only ORed in below, so all (count + 7) / 8 bytes start at 0. For 10 pixels that is 2
  // bytes, and the last byte's top 6 bits stay 0.
  std::fill(bits, bits + (count + 7) / 8, uint8_t{0});
  for (size_t x = 0; x < count; ++x, bgr += 3) {
    // Pixel 9 sets bit 1 of byte 1.
    if ((bgr[0] & bgr[1] & bgr[2]) != 255) bits[x / 8] |= 1u << (x % 8);
  }
}

void softAlphaRow(const uint8_t* bgr, uint8_t* bgra, size_t count,
                  const SoftAlphaRowParams& params) {
  for (size_t i = 0; i < count; ++i, bgr += 3, bgra += 4) {
    uint32_t coverage = 0;
    for (int c = 0; c < 3; ++c) {
      coverage = std::max(coverage, channelCoverage(bgr[c], params.paper[c],
                                                    params.darkScale[c],
                                                    params.lightScale[c]));
    }
    const uint32_t ramped = std::min(
        ((std::max(coverage, params.rampStart) - params.rampStart) *
             params.rampScale + 128) >> 8,
        255u);
    // White is tested after the ramp but overrides it.
    const bool cleared = (bgr[0] & bgr[1] & bgr[2]) == 255;
    const uint32_t alpha = cleared ? 0 : ramped;
    bgra[3] = static_cast<uint8_t>(alpha);
    for (int c = 0; c < 3; ++c) {
      int32_t value = 255;
      if (alpha != 0) {
        const auto paper = static_cast<int32_t>(params.paper[c]);
        // The un-blend moves the value away from the paper by inverseAlpha[alpha] / 256 of its
        // distance, rounded, and clamps it into 0..255.
        value = params.paint
                    ? params.paintColor[c]
                    : std::clamp(paper + (((bgr[c] - paper) *
                                               params.inverseAlpha[alpha] +
                                           128) >> 8),
                                 0, 255);
      }
      bgra[c] = static_cast<uint8_t>(value);
    }
  }
}

void halfSizeRow(const uint8_t* top, const uint8_t* bottom, uint32_t* out,
                 size_t count) {
  for (size_t x0 = 0; x0 < count; x0 += 2) {
    // For an odd count the last pixel is used as both members of its pair, so its block averages
    // two copies of each row's last pixel.
    const size_t x1 = x0 + 1 < count ? x0 + 1 : x0;
    unsigned sum[3];
    for (int c = 0; c < 3; ++c) {
      sum[c] = top[3 * x0 + c] + top[3 * x1 + c] + bottom[3 * x0 + c] +
               bottom[3 * x1 + c];
    }
    out[x0 / 2] = ((sum[2] + 2) / 4) << 24 | ((sum[1] + 2) / 4) << 16 |
                  ((sum[0] + 2) / 4) << 8;
  }
}

void blendFactorRows(const uint16_t* above, const uint16_t* below,
                     uint16_t* out, size_t count, int weight) {
  for (size_t i = 0; i < count; ++i) {
    // The same end rule as the vector kernel: weight 0 or below copies `above`, 256 or above
    // copies `below`.
    if (weight <= 0) {
      out[i] = above[i];
    } else if (weight >= 256) {
      out[i] = below[i];
    } else {
      const uint32_t upper = static_cast<uint32_t>(256 - weight) << 8;
      const uint32_t lower = static_cast<uint32_t>(weight) << 8;
      out[i] = static_cast<uint16_t>(((above[i] * upper) >> 16) +
                                     ((below[i] * lower) >> 16));
    }
  }
}

void scaleBytes(uint8_t* bytes, const uint16_t* factors, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    // Adding 32 to byte << 6 takes the byte's middle; 255 << 6 | 32 = 16352 keeps the product
    // within 32 bits.
    const uint32_t scaled =
        ((static_cast<uint32_t>(bytes[i]) << 6 | 32u) * factors[i]) >> 16;
    bytes[i] = static_cast<uint8_t>(std::min(scaled, 255u));
  }
}

void fringeCoverageRow(const uint8_t* bgr, uint8_t* coverage, size_t count,
                       const FringeParams& params) {
  for (size_t i = 0; i < count; ++i, bgr += 3) {
    // The weights add up to 256, so a grey (v, v, v) gives (256v + 128) >> 8 = v.
    const int luminance = (77 * bgr[2] + 150 * bgr[1] + 29 * bgr[0] + 128) >> 8;
    const int shift = luminance - params.paperLuminance;
    bool paper = std::abs(shift) <= params.tolerance;
    uint32_t level = 0;
    for (int c = 0; c < 3; ++c) {
      const int difference = bgr[c] - params.paper[c];
      paper = paper && std::abs(difference - shift) <= params.hueTolerance;
      level = std::max(level, channelCoverage(bgr[c], static_cast<uint32_t>(params.paper[c]),
                                              params.darkScale[c], params.lightScale[c]));
    }
    // `level` can exceed 255 when a scale is above 256, so it is capped before the byte store.
    coverage[i] = paper ? 0 : static_cast<uint8_t>(std::min(level, 255u));
  }
}

size_t trimFringeRow(uint8_t* bgr, const uint8_t* coverage,
                     const uint8_t* strongest, size_t count,
                     const FringeParams& params) {
  size_t changed = 0;
  for (size_t i = 0; i < count; ++i, bgr += 3) {
    // A pixel is kept only when its coverage is nonzero and at least half of `strongest`; 2 *
    // coverage is computed in int, so it cannot wrap.
    if (coverage[i] != 0 && 2 * coverage[i] >= strongest[i]) continue;
    bool differs = false;
    for (int c = 0; c < 3; ++c) {
      differs = differs || bgr[c] != params.paper[c];
      bgr[c] = static_cast<uint8_t>(params.paper[c]);
    }
    // `changed` grows only when some channel differed from the paper before the reset.
    changed += differs;
  }
  return changed;
}

}  // namespace scalar
}  // namespace velumbra
#endif  // HWY_ONCE
