// What the window tests of the file lists, processing and converters share:
// the real window with scripted dialogs and a recording launcher, shown on
// the offscreen platform, and small images written in code.
#pragma once

#include <gtest/gtest.h>

#include <QListWidget>
#include <QString>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/launcher.h"
#include "app/main_window.h"
#include "app/scripted_dialogs.h"
#include "temp_folder.h"
#include "toolkit/bitmap.h"

namespace velumbra::app {

// Remembers what would have been started instead of starting it.
class RecordingLauncher : public Launcher {
 public:
  bool openFolder(const QString& folder) override {
    folders.push_back(folder);
    return true;
  }
  bool openInPaintProgram(const QString& file) override {
    paintFiles.push_back(file);
    return true;
  }
  std::vector<QString> folders;
  std::vector<QString> paintFiles;
};

class WindowTest : public ::testing::Test {
 protected:
  WindowTest();

  // A window shown and placed, its output folder `output`.
  MainWindow& window();
  template <class T>
  T* child(const char* name) {
    T* found = window().findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QListWidget& sources() { return *child<QListWidget>("ListBox1"); }
  QListWidget& targets() { return *child<QListWidget>("ListBox2"); }
  void click(const char* button);
  // Selects entry `row` as a user does, with the mouse.
  void clickRow(QListWidget& list, int row);
  // Adds sources through "选择文件".
  void addSources(const QStringList& paths);
  QStringList texts(const QListWidget& list) const;
  // The messages shown (notices, questions, errors), in order, as
  // "notice:text", "question:text", "error:text".
  std::vector<std::string> shownTexts() const;
  void setOutputFolder(const std::string& folder);

  // Changes the window's setup before the window is made (the first
  // window() call): for example the program's own dialogs or launcher in
  // place of the stand-ins.
  std::function<void(MainWindowSetup&)> adjustSetup;

  TempFolder folder;
  std::string output = folder.file("out/");
  // The window program's command line: set before the first window().
  QStringList commandLineSources;
  ScriptedDialogs dialogs;
  RecordingLauncher launcher;

 private:
  std::unique_ptr<MainWindow> window_;
};

// A scan: light paper with a dark ink block and a grey line, 24-bit.
Bitmap scanImage(int width, int height);
// Writes the bitmap in the format its name's extension names (BMP for none).
void writeImage(const Bitmap& bitmap, const std::string& path);

}  // namespace velumbra::app
