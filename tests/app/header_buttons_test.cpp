// The header's "关于" and "退出" buttons: their captions stay readable on
// the header in every state of the button, the hot and down frames
// included.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <functional>

#include "ui/flat_button.h"
#include "window_fixture.h"

namespace velumbra::app {
namespace {

// Relative luminance and contrast ratio as the web's accessibility
// guidelines define them (4.5 is their minimum for body text).
double luminance(QColor colour) {
  auto channel = [](double value) {
    value /= 255.0;
    return value <= 0.03928 ? value / 12.92
                            : std::pow((value + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(colour.red()) + 0.7152 * channel(colour.green()) +
         0.0722 * channel(colour.blue());
}

double contrast(QColor a, QColor b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

class HeaderButtons : public WindowTest {
 protected:
  // The button as the header shows it (banner behind it included).
  QImage shot(ui::FlatButton& button) {
    QWidget* header = child<QWidget>("NkBackgroundPanel1");
    return header
        ->grab(QRect(button.mapTo(header, QPoint(0, 0)), button.size()))
        .toImage()
        .convertToFormat(QImage::Format_RGB32);
  }

  // The strongest contrast between a caption pixel and the same pixel with
  // the caption taken away: the core of the strokes, whatever the
  // anti-aliasing does at their edges. 0 when no pixel belongs to the
  // caption.
  double captionContrast(ui::FlatButton& button) {
    const QRect before = button.geometry();
    const QImage with = shot(button);
    const QString caption = button.text();
    button.setText(QString());
    const QImage without = shot(button);
    button.setText(caption);
    EXPECT_EQ(button.geometry(), before);
    double best = 0;
    for (int y = 0; y < with.height(); ++y) {
      for (int x = 0; x < with.width(); ++x) {
        if (with.pixel(x, y) == without.pixel(x, y)) continue;
        best = std::max(
            best, contrast(with.pixelColor(x, y), without.pixelColor(x, y)));
      }
    }
    return best;
  }
};

TEST_F(HeaderButtons, CaptionsStayReadableInEveryState) {
  struct State {
    const char* name;
    std::function<void(ui::FlatButton&)> enter;
    std::function<void(ui::FlatButton&)> leave;
  };
  auto hover = [](ui::FlatButton& button) {
    QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
    QApplication::sendEvent(&button, &enter);
  };
  auto unhover = [](ui::FlatButton& button) {
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&button, &leave);
  };
  const State states[] = {
      {"normal", [](ui::FlatButton&) {}, [](ui::FlatButton&) {}},
      {"hot", hover, unhover},
      {"down",
       [&](ui::FlatButton& button) {
         hover(button);
         button.setDown(true);
       },
       [&](ui::FlatButton& button) {
         button.setDown(false);
         unhover(button);
       }},
      {"disabled", [](ui::FlatButton& button) { button.setEnabled(false); },
       [](ui::FlatButton& button) { button.setEnabled(true); }},
  };
  for (const char* name : {"btn3", "btn4"}) {
    auto* button = child<ui::FlatButton>(name);
    ASSERT_NE(button, nullptr);
    for (const State& state : states) {
      state.enter(*button);
      EXPECT_GE(captionContrast(*button), 4.5) << name << " " << state.name;
      state.leave(*button);
    }
  }
}

// Hot and down show a frame; the frame is drawn over the header, not over a
// light panel of the style's own.
TEST_F(HeaderButtons, TheHotFrameShowsAndKeepsTheBannerBehindTheCaption) {
  auto* button = child<ui::FlatButton>("btn3");
  ASSERT_NE(button, nullptr);
  const QImage normal = shot(*button);
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(button, &enter);
  const QImage hot = shot(*button);
  EXPECT_NE(hot, normal);
  const QPoint inside(3, button->height() / 2);
  EXPECT_EQ(hot.pixel(inside), normal.pixel(inside));
  EXPECT_LT(luminance(hot.pixelColor(inside)), 0.2);
  button->setDown(true);
  EXPECT_NE(shot(*button), hot);
}

}  // namespace
}  // namespace velumbra::app
