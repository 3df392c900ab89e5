// Metafiles drawn through the libraries: size from the frame, what each kind
// of record paints, transparency, the registry's route, and broken files
// refused by the screening with a message naming the file.
#include "imaging/metafile.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "image_fixtures.h"
#include "imaging/image_decoder.h"
#include "imaging/imaging_formats.h"
#include "imaging/picture_classes.h"
#include "metafile_fixtures.h"
#include "toolkit/picture.h"
#include "toolkit/pixel_limit.h"
#include "toolkit/temp_dir.h"

namespace velumbra {
namespace {

using testutil::colorRef;
using testutil::EmfBuilder;
using testutil::MetaBytes;
using testutil::WmfBuilder;

// kRed and kBlue are built with colorRef. kNullPen is passed to select() the same way as the
// indices of objects the builders create, but no pen() or solidBrush() call creates it.
constexpr uint32_t kRed = colorRef(255, 0, 0);
constexpr uint32_t kBlue = colorRef(0, 0, 255);
constexpr uint32_t kNullPen = 0x80000008;

// The picture drawn on a white page of its own size.
Bitmap onWhite(const Graphic& graphic) {
  // drawOn places the picture at the page's origin, so each probe's coordinates are the picture's
  // own pixel coordinates.
  Bitmap page(graphic.width(), graphic.height(), PixelFormat::pf24bit);
  graphic.drawOn(page, 0, 0);
  return page;
}

// Any colour other than kWhite counts as ink. The draw test uses this to prove that something was
// painted, even for cases whose probes only check white pixels.
bool isInk(Color c) { return c != kWhite; }

struct Probe {
  int x, y;
  Color color;  // exact colour expected there; kInk for any non-white
};
constexpr Color kInk = 0xFF000000;

// make builds the bytes only when the test runs. A width of 0 tells the test to check only that
// both sides are positive.
struct DrawCase {
  std::string name;
  std::function<MetaBytes()> make;
  int width, height;
  std::vector<Probe> probes;
};

std::ostream& operator<<(std::ostream& out, const DrawCase& c) {
  return out << c.name;
}

// Builds side * side pixels of three bytes each, stored in the order 0, 200, 0. The probes read
// these back as rgb(0, 200, 0). For a side of 16 the result holds 768 bytes.
std::vector<uint8_t> greenSquare(int side) {
  std::vector<uint8_t> bgr;
  for (int i = 0; i < side * side; ++i) bgr.insert(bgr.end(), {0, 200, 0});
  return bgr;
}

std::vector<DrawCase> drawCases() {
  return {
      {"EmfFilledRectangle",
       [] {
         // The rectangle covers 8..40 by 4..20 on a 48 x 24 frame. The probe at (20, 12) lies
         // inside it, and the probes at (2, 2) and (45, 22) lie outside.
         return EmfBuilder::ofPixels(48, 24)
             .solidBrush(1, kRed)
             .select(1)
             .select(kNullPen)
             .rectangle(8, 4, 40, 20)
             .build();
       },
       48,
       24,
       {{20, 12, rgb(255, 0, 0)}, {2, 2, kWhite}, {45, 22, kWhite}}},
      {"EmfLines",
       [] {
         // The 4-pixel blue line runs along y = 20. The probes 15 pixels above and below it must
         // stay white, so only a thin band is painted.
         return EmfBuilder::ofPixels(40, 40)
             .pen(1, 4, kBlue)
             .select(1)
             .moveTo(0, 20)
             .lineTo(40, 20)
             .build();
       },
       40,
       40,
       {{20, 20, rgb(0, 0, 255)}, {20, 5, kWhite}, {20, 35, kWhite}}},
      {"EmfText",
       [] {
         // Where the glyphs land is not probed. Only a corner below and right of the text must
         // stay white, and the ink scan confirms that the text drew at all.
         return EmfBuilder::ofPixels(120, 40)
             .font(1, 30, "DejaVu Sans")
             .select(1)
             .transparentText()
             .textColor(0)
             .text(4, 4, "WWWWWW")
             .build();
       },
       120,
       40,
       {{110, 35, kWhite}}},
      {"EmfBitmap",
       [] {
         // A 16 x 16 block of pixel bytes is stretched to 8..24 in both directions. Its centre
         // (16, 16) is green, and the corners (2, 2) and (28, 28) stay white.
         return EmfBuilder::ofPixels(32, 32)
             .stretchDiBits(8, 8, 16, 16, greenSquare(16))
             .build();
       },
       32,
       32,
       {{16, 16, rgb(0, 200, 0)}, {2, 2, kWhite}, {28, 28, kWhite}}},
      {"EmfPlusDual",
       [] {
         // The EMF+ fill and the plain rectangle cover the same square in the same red. The centre
         // is red whichever of the two is drawn.
         return EmfBuilder::ofPixels(40, 40)
             .emfPlusFill(0xFFFF0000, 10, 10, 20, 20)
             .solidBrush(1, kRed)
             .select(1)
             .select(kNullPen)
             .rectangle(10, 10, 30, 30)
             .build();
       },
       40,
       40,
       {{20, 20, rgb(255, 0, 0)}, {4, 4, kWhite}}},
      {"EmfWithoutFrameTakesItsBounds",
       [] {
         // The frame is all zeros, so the size comes from the inclusive bounds. From 0..29 by
         // 0..19 that gives 29 - 0 + 1 = 30 by 20, which is the size expected below.
         return EmfBuilder({0, 0, 0, 0}, {0, 0, 29, 19})
             .solidBrush(1, kRed)
             .select(1)
             .rectangle(0, 0, 30, 20)
             .build();
       },
       30,
       20,
       {{15, 10, rgb(255, 0, 0)}}},
      {"PlaceableWmf",
       [] {
         // 1440 units per inch: 720 x 360 units are 48 x 24 pixels.
         return WmfBuilder()
             .placeable(0, 0, 720, 360, 1440)
             .window(0, 0, 720, 360)
             .solidBrush(kRed)
             .select(0)
             .rectangle(180, 90, 540, 270)
             .build();
       },
       48,
       24,
       {{24, 12, rgb(255, 0, 0)}, {6, 3, kWhite}, {42, 21, kWhite}}},
      {"PlainWmfTakesTheBoundsOfItsDrawing",
       [] {
         // There is no placeable header, so no size is known in advance. Width 0 makes the test
         // check only that the measured size is positive and that ink appears.
         return WmfBuilder()
             .window(0, 0, 100, 50)
             .pen(3, kBlue)
             .select(0)
             .moveTo(0, 25)
             .lineTo(100, 25)
             .build();
       },
       0,
       0,
       {}},
  };
}

class MetafileDrawTest : public testing::TestWithParam<DrawCase> {};

// Each case is loaded under its own name, checked for size, drawn on white, scanned for any ink,
// and then checked at each probe for an exact colour.
TEST_P(MetafileDrawTest, DrawsAtItsFrameOverWhatIsThere) {
  const DrawCase& c = GetParam();
  const MetaBytes bytes = c.make();
  Metafile picture;
  picture.loadFromMemory(bytes, c.name);
  if (c.width > 0) {
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
  } else {
    EXPECT_GT(picture.width(), 0);
    EXPECT_GT(picture.height(), 0);
  }
  const Bitmap page = onWhite(picture);
  bool inked = false;
  // Scans every pixel, so a case with no probes still fails if its picture came out blank.
  for (int y = 0; y < page.height(); ++y) {
    for (int x = 0; x < page.width(); ++x) inked |= isInk(page.pixel(x, y));
  }
  EXPECT_TRUE(inked) << "nothing was drawn";
  for (const Probe& p : c.probes) {
    EXPECT_EQ(page.pixel(p.x, p.y), p.color) << p.x << "," << p.y;
  }
}

// The case's name becomes the test's name, so names must stay valid gtest identifiers and unique
// within the list.
INSTANTIATE_TEST_SUITE_P(Kinds, MetafileDrawTest,
                         testing::ValuesIn(drawCases()),
                         [](const auto& info) { return info.param.name; });

TEST(MetafileTest, UnpaintedPixelsKeepTheCanvasColour) {
  Metafile picture;
  picture.loadFromMemory(EmfBuilder::ofPixels(20, 20)
                             .solidBrush(1, kRed)
                             .select(1)
                             .select(kNullPen)
                             .rectangle(5, 5, 15, 15)
                             .build(),
                         "logo.emf");
  // A canvas colour that is neither white nor red. Pixels left unpainted by the picture show it,
  // and so do those beyond the 20 x 20 picture on the 30 x 30 page.
  const Color canvas = rgb(10, 200, 30);
  Bitmap page(30, 30, PixelFormat::pf24bit);
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 30; ++x) page.setPixel(x, y, canvas);
  }
  picture.drawOn(page, 0, 0);
  EXPECT_EQ(page.pixel(1, 1), canvas);
  EXPECT_EQ(page.pixel(10, 10), rgb(255, 0, 0));
  EXPECT_EQ(page.pixel(25, 25), canvas);  // beyond the picture
  // The copy draws the same.
  const auto copy = picture.clone();
  Bitmap again(30, 30, PixelFormat::pf24bit);
  copy->drawOn(again, 0, 0);
  EXPECT_EQ(again.pixel(10, 10), rgb(255, 0, 0));
}

// The registry routes both extensions to the metafile class, which reads
// by content: an .emf holding a placeable WMF loads as one.
TEST(MetafileTest, PicturesLoadByContentWhateverTheExtension) {
  // Registration comes before any Picture load, and it is undone at the end so later tests see the
  // registry as they found it.
  registerImagingFormats();
  testutil::TempDir dir;
  // 720 x 360 units at 1440 per inch make 48 x 24 pixels, the same size as the EMF below. Every
  // file in the loop therefore expects 48 x 24, whatever its content.
  const MetaBytes wmf = WmfBuilder()
                            .placeable(0, 0, 720, 360, 1440)
                            .window(0, 0, 720, 360)
                            .solidBrush(kRed)
                            .select(0)
                            .rectangle(0, 0, 720, 360)
                            .build();
  const MetaBytes emf = EmfBuilder::ofPixels(48, 24).build();
  // Each name's extension disagrees with its content or differs in case, so passing proves the
  // class reads the bytes rather than the name.
  for (const auto& [name, bytes] :
       std::vector<std::pair<std::string, MetaBytes>>{
           {"stamp.emf", wmf}, {"stamp.WMF", wmf}, {"logo.wmf", emf}}) {
    Picture picture;
    picture.loadFromFile(testutil::writeTemp(dir, name, bytes));
    ASSERT_NE(dynamic_cast<Metafile*>(picture.graphic()), nullptr) << name;
    EXPECT_EQ(picture.width(), 48) << name;
    EXPECT_EQ(picture.height(), 24) << name;
  }
  // decodeImage, as every content-sniffing loader uses it, draws them too.
  const DecodedImage decoded = decodeImage(wmf, "stamp.png");
  EXPECT_TRUE(decoded.hasAlpha);
  EXPECT_EQ(decoded.bitmap.width(), 48);
  unregisterImagingFormats();
}

TEST(MetafileTest, PixelBudgetApplies) {
  // A limit of 100 pixels against a 20 x 20 frame of 400 pixels. The hint string is expected to
  // reach the message through pixelLimitReason.
  setPixelLimit(100, "raise it with --max-pixels N");
  const MetaBytes bytes = EmfBuilder::ofPixels(20, 20).build();
  try {
    decodeMetafile(bytes, "big.emf");
    // Reached only if decodeMetafile returns instead of throwing.
    ADD_FAILURE();
  } catch (const ImageDecodeError& e) {
    EXPECT_EQ(e.status(), GpStatus::OutOfMemory);
    EXPECT_NE(std::string(e.what()).find(pixelLimitReason(20, 20)),
              std::string::npos)
        << e.what();
  }
  // Restores the default limit so later tests decode under it.
  setPixelLimit(kDefaultMaxPixels, "");
}

// A plain WMF's size is measured where it is drawn, in the helper process,
// which must hold it to this process's budget and hint.
TEST(MetafileTest, PixelBudgetAppliesToWhatAPlainWmfDraws) {
  const MetaBytes plain = WmfBuilder()
                              .window(0, 0, 200, 100)
                              .solidBrush(kRed)
                              .select(0)
                              .rectangle(0, 0, 200, 100)
                              .build();
  // The plain WMF is decoded twice under the default limit to learn the size it draws at. The
  // limit is then set one pixel below width * height, so the same file must now be refused.
  const int width = decodeMetafile(plain, "plain.wmf").bitmap.width();
  const int height = decodeMetafile(plain, "plain.wmf").bitmap.height();
  setPixelLimit(uint64_t(width) * height - 1, "raise it with --max-pixels N");
  try {
    decodeMetafile(plain, "plain.wmf");
    ADD_FAILURE() << "loaded";
  } catch (const ImageDecodeError& e) {
    EXPECT_EQ(e.status(), GpStatus::OutOfMemory);
    EXPECT_NE(std::string(e.what()).find(pixelLimitReason(width, height)),
              std::string::npos)
        << e.what();
  }
  setPixelLimit(kDefaultMaxPixels, "");
}

// Declared here so the tests above its definition can call it.
MetaBytes goodEmf();

// Drawings from several threads each get their own helper and the same
// pixels, and leave no descriptor or process behind.
TEST(MetafileTest, ThreadsDrawAtOnceAndLeaveNothingBehind) {
  // dup returns the lowest free descriptor number, and closing it at once leaves the table
  // unchanged. An equal number afterwards means no descriptor was left open.
  const auto lowestFreeDescriptor = [] {
    const int fd = ::dup(STDERR_FILENO);
    ::close(fd);
    return fd;
  };
  const int freeBefore = lowestFreeDescriptor();
  // A drawing made alone serves as the reference for the threaded ones.
  const Bitmap alone = decodeMetafile(goodEmf(), "logo.emf").bitmap;
  // The vector is sized before the threads start, so the reference each thread captures stays
  // valid while it writes its own element.
  std::vector<Bitmap> drawn(4);
  std::vector<std::thread> threads;
  for (Bitmap& bitmap : drawn) {
    threads.emplace_back(
        [&bitmap] { bitmap = decodeMetafile(goodEmf(), "logo.emf").bitmap; });
  }
  for (std::thread& thread : threads) thread.join();
  for (const Bitmap& bitmap : drawn) {
    ASSERT_EQ(bitmap.height(), alone.height());
    for (int y = 0; y < alone.height(); ++y) {
      // Rows are compared as 4 bytes per pixel over the reference width.
      ASSERT_EQ(std::memcmp(bitmap.scanLine(y), alone.scanLine(y),
                            4 * size_t(alone.width())),
                0)
          << "row " << y;
    }
  }
  EXPECT_EQ(lowestFreeDescriptor(), freeBefore);
  siginfo_t info{};
  // WNOWAIT only peeks, so nothing is reaped here. WNOHANG returns 0 with si_pid 0 while children
  // are still running, and the call fails when there are no children. Only an exited, unwaited
  // child makes this true.
  const bool unreaped =
      ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
      info.si_pid != 0;
  EXPECT_FALSE(unreaped) << "a helper was left unreaped";
}

MetaBytes goodEmf() {
  return EmfBuilder::ofPixels(32, 32)
      .solidBrush(1, kRed)
      .select(1)
      .rectangle(4, 4, 28, 28)
      .build();
}

// librsvg aborts on a font this large under the scale libemf2svg derives
// from these bounds (a Rust assertion on the text's height): the drawing
// child dies and the load fails, naming the file.
TEST(MetafileTest, ALibraryThatDiesFailsTheLoadOnly) {
  // The second argument gives an x of 1 << 29 for the bounds. With the huge font size this drives
  // the library path described above into failure.
  const MetaBytes bytes = EmfBuilder({0, 0, 1693, 846}, {1 << 29, 0, 63, 31})
                              .font(1, 268435468, "DejaVu Sans")
                              .select(1)
                              .text(2, 2, "Hello")
                              .build();
  try {
    decodeMetafile(bytes, "/tmp/giant-font.emf");
    ADD_FAILURE() << "loaded";
  } catch (const ImageDecodeError& e) {
    // A dying library gives GenericError, unlike the OutOfMemory status of the pixel budget.
    EXPECT_EQ(e.status(), GpStatus::GenericError);
    EXPECT_NE(std::string(e.what()).find("\"/tmp/giant-font.emf\": the "
                                         "metafile library failed on it"),
              std::string::npos)
        << e.what();
  }
  // A load after the failed one still succeeds, so a helper that died does not break later
  // drawings.
  EXPECT_EQ(decodeMetafile(goodEmf(), "next.emf").bitmap.width(), 32);
}

// The helper is looked for beside the program, then in the installed
// layout's ../libexec/velumbra, and only an executable file counts; a test
// executable falls back on the build tree's helper.
TEST(MetafileHelperTest, FoundBesideTheProgramThenInItsLibexecFolder) {
  testutil::TempDir dir;
  namespace fs = std::filesystem;
  fs::create_directories(dir.file("bin"));
  fs::create_directories(dir.file("libexec/velumbra"));
  const std::string program = dir.file("bin/velumbra-cli");
  const std::string beside = dir.file("bin/velumbra-metafile");
  const std::string installed = dir.file("libexec/velumbra/velumbra-metafile");
  const auto place = [](const std::string& path, mode_t mode) {
    // The two bytes written do not matter, because only the file's mode decides whether it is
    // taken.
    testutil::writeBytes(path, {'#', '!'});
    ::chmod(path.c_str(), mode);
  };

  // Before anything is placed in the temporary layout, the search finds the build tree's helper,
  // which lies outside the temporary directory.
  const std::string built = findMetafileHelper(program);
  EXPECT_NE(built, "");
  EXPECT_EQ(built.find(dir.file("")), std::string::npos) << built;

  place(installed, 0755);
  // With only the libexec copy executable, that copy is found.
  EXPECT_EQ(findMetafileHelper(program), installed);
  place(beside, 0644);  // not executable: passed over
  EXPECT_EQ(findMetafileHelper(program), installed);
  ::chmod(beside.c_str(), 0755);
  // Once the file beside the program is executable, it wins over the libexec copy.
  EXPECT_EQ(findMetafileHelper(program), beside);
}

struct BrokenCase {
  std::string name;
  std::function<MetaBytes()> make;
  GpStatus status;
  std::string message;
};

std::ostream& operator<<(std::ostream& out, const BrokenCase& c) {
  return out << c.name;
}

// Each case damages one part of an otherwise valid file and names the status and a piece of the
// message expected. Most cases expect GenericError, and only oversized frames give OutOfMemory.
std::vector<BrokenCase> brokenCases() {
  const auto generic = GpStatus::GenericError;
  return {
      {"EmfTruncated",
       [] {
         MetaBytes b = goodEmf();
         // Cutting 30 bytes off the end leaves the last records incomplete, so the declared size
         // and the length disagree.
         b.resize(b.size() - 30);
         return b;
       },
       generic, "the file is truncated"},
      {"EmfWithoutEof",
       [] {
         MetaBytes b = goodEmf();
         // The header field at offset 48 is set to the shortened length. The file then no longer
         // reads as truncated, and what is reported is the missing final record.
         b.resize(b.size() - 20);
         testutil::setLe32(b, 48, static_cast<uint32_t>(b.size()));
         return b;
       },
       generic, "without its end-of-file record"},
      {"EmfRecordRunsPastTheEnd",
       [] {
         MetaBytes b = goodEmf();
         // 0x7FFFFFF0 is 2147483632, the number the message must repeat.
         testutil::setLe32(b, 108 + 4, 0x7FFFFFF0);  // first record's size
         return b;
       },
       generic, "declares 2147483632 bytes, past the end of the file"},
      {"EmfRecordSizeNotAligned",
       [] {
         MetaBytes b = goodEmf();
         // 22 is not a multiple of four, and the message reports that size back.
         testutil::setLe32(b, 108 + 4, 22);
         return b;
       },
       generic, "has a size of 22 bytes"},
      {"EmfHugeFrame",
       [] {
         // A frame of 100000000 units on each side is refused for exceeding 16384 pixels on a
         // side, with OutOfMemory rather than a generic error.
         return EmfBuilder({0, 0, 100000000, 100000000}, {0, 0, 0, 0}).build();
       },
       GpStatus::OutOfMemory, "more than 16384 pixels on a side"},
      {"EmfZeroFrame",
       [] {
         // With both the frame and the bounds at zero, there is no size to fall back on.
         return EmfBuilder({0, 0, 0, 0}, {0, 0, 0, 0}).build();
       },
       generic, "has a frame of zero size"},
      {"EmfBillionsOfRecords",
       [] {
         MetaBytes b = goodEmf();
         // Offset 52 receives a record count of 3000000000. The message must print it back
         // unchanged.
         testutil::setLe32(b, 52, 3000000000u);
         return b;
       },
       generic, "declares 3000000000 records"},
      {"EmfPolylineCountsPastItsRecord",
       [] {
         return EmfBuilder::ofPixels(8, 8)
             .record(4, {0, 0, 7, 7, 1000000, 1, 1})  // EMR_POLYLINE
             .build();
       },
       generic, "record 1 (type 4) is too short for its data"},
      {"EmfTextPastItsRecord",
       [] {
         MetaBytes b = EmfBuilder::ofPixels(8, 8).text(0, 0, "ab").build();
         // 5000 characters are declared for text whose record holds two.
         testutil::setLe32(b, 108 + 44, 5000);  // nChars
         return b;
       },
       generic, "(type 84) is too short"},
      {"EmfBitmapLargerThanItsBits",
       [] {
         MetaBytes b = EmfBuilder::ofPixels(8, 8)
                           .stretchDiBits(0, 0, 2, 2, greenSquare(2))
                           .build();
         // A width of 30000 makes the bitmap need far more pixel bytes than the 2 x 2 pixels
         // stored.
         testutil::setLe32(b, 108 + 80 + 4, 30000);  // biWidth
         return b;
       },
       generic, "fewer pixel bytes than its bitmap needs"},
      {"EmfPlusRecordOfAWrongSize",
       [] {
         MetaBytes b = EmfBuilder::ofPixels(8, 8)
                           .emfPlusFill(0xFF000000, 0, 0, 4, 4)
                           .build();
         // An EMF+ record's size of 0x10000 does not fit inside the EMF record that carries it.
         testutil::setLe32(b, 108 + 12 + 4 + 4, 0x10000);  // header's Size
         return b;
       },
       generic, "EMF+ record of a wrong size"},
      {"WmfTruncated",
       [] {
         MetaBytes b = WmfBuilder()
                           .placeable(0, 0, 100, 100, 1440)
                           .rectangle(0, 0, 50, 50)
                           .build();
         // Cutting 8 bytes leaves the placeable WMF's records incomplete.
         b.resize(b.size() - 8);
         return b;
       },
       generic, "the file is truncated"},
      {"WmfDeclaresMoreThanItHolds",
       [] {
         MetaBytes b = WmfBuilder().rectangle(0, 0, 50, 50).build();
         // All three sizes claim far more than the file holds, and the result is still reported as
         // truncation.
         testutil::setLe32(b, 6, 0x7FFFFFFF);   // header's size in words
         testutil::setLe32(b, 12, 0x7FFFFFFF);  // largest record
         testutil::setLe32(b, 18, 0x7FFFFFFF);  // the rectangle's size
         return b;
       },
       generic, "the file is truncated"},
      {"WmfRecordLargerThanTheFile",
       [] {
         MetaBytes b = WmfBuilder().rectangle(0, 0, 50, 50).build();
         // The rectangle record declares 0x1000 words, more than the whole file.
         testutil::setLe32(b, 18, 0x1000);
         return b;
       },
       generic, "past the end of the file"},
      {"WmfZeroBounds",
       [] { return WmfBuilder().placeable(10, 10, 10, 10, 1440).build(); },
       generic, "has a frame of zero size"},
      {"WmfHugeBounds",
       [] { return WmfBuilder().placeable(-32000, 0, 32000, 100, 96).build(); },
       GpStatus::OutOfMemory, "more than 16384 pixels on a side"},
      {"WmfPolygonCountsPastItsRecord",
       [] {
         // A record of type 0x0324 declares 5000 points but carries only four more values.
         return WmfBuilder()
             .placeable(0, 0, 100, 100, 1440)
             .record(0x0324, {5000, 0, 0, 10, 10})
             .build();
       },
       generic, "is too short for its data"},
  };
}

class MetafileBrokenTest : public testing::TestWithParam<BrokenCase> {};

TEST_P(MetafileBrokenTest, FailsWithAMessageNamingTheFile) {
  const BrokenCase& c = GetParam();
  // Every broken file gets an .emf name, WMF data included, since the decoder reads by content.
  // The directory prefix checks that the full path appears in the message.
  const std::string name = "/tmp/broken/" + c.name + ".emf";
  const MetaBytes bytes = c.make();
  // Asserting the sniffed format first makes sure any failure comes from the metafile screening,
  // not from the file being routed elsewhere.
  ASSERT_EQ(sniffImageFormat(bytes), ImageFormat::Metafile);
  try {
    decodeImage(bytes, name);
    ADD_FAILURE() << "loaded";
  } catch (const ImageDecodeError& e) {
    const std::string what = e.what();
    EXPECT_EQ(e.status(), c.status) << what;
    // The path must appear inside double quotes.
    EXPECT_NE(what.find("\"" + name + "\""), std::string::npos) << what;
    EXPECT_NE(what.find(c.message), std::string::npos) << what;
  }
}

// Each broken case runs as its own test, named after the case.
INSTANTIATE_TEST_SUITE_P(Cases, MetafileBrokenTest,
                         testing::ValuesIn(brokenCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace velumbra
