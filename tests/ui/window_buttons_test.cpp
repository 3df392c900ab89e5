#include "ui/window_buttons.h"

#include <gtest/gtest.h>

#include <QtEndian>

namespace velumbra::ui {
namespace {

// The eight pictures are stored as 16 x 16, 24-bit, uncompressed BMP files
// whose bottom-left pixel holds the transparent colour and whose symbol
// therefore never uses it.
TEST(WindowButtons, EightSixteenPixelTwentyFourBitBitmaps) {
  for (const char* button : {"CLOSE", "MAX", "RESTORE", "MINI"}) {
    for (const char* state : {"NORMAL", "HIGHLIGHT"}) {
      const QString name = QStringLiteral("TBTN_%1_%2").arg(button, state);
      SCOPED_TRACE(name.toStdString());
      const QByteArray data = windowButtonData(name);
      ASSERT_GE(data.size(), 54);
      const auto* bytes = reinterpret_cast<const uchar*>(data.constData());
      EXPECT_EQ(data.left(2), "BM");
      EXPECT_EQ(qFromLittleEndian<qint32>(bytes + 18), 16);   // width
      EXPECT_EQ(qFromLittleEndian<qint32>(bytes + 22), 16);   // height
      EXPECT_EQ(qFromLittleEndian<quint16>(bytes + 28), 24);  // bits a pixel
      EXPECT_EQ(qFromLittleEndian<quint32>(bytes + 30), 0u);  // uncompressed

      const QImage picture = windowButtonPicture(name).toImage();
      ASSERT_EQ(picture.size(), QSize(16, 16));
      const QRgb key = picture.pixel(0, 15);
      int keyed = 0;
      for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) keyed += picture.pixel(x, y) == key;
      }
      EXPECT_GT(keyed, 0);
      EXPECT_LT(keyed, 256) << "no symbol";
    }
  }
  EXPECT_TRUE(windowButtonData("TBTN_NONE").isEmpty());
  EXPECT_TRUE(windowButtonPicture("TBTN_NONE").isNull());
}

}  // namespace
}  // namespace velumbra::ui
