/*
 * Checks that runGuarded runs its action and turns any exception that escapes it into one error
 * box with the given title. The error types tested are a runtime_error, an allocation failure and
 * a thrown int. It also checks that an error box which itself throws does not escape runGuarded.
 */
#include "app/guarded.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/scripted_dialogs.h"

namespace velumbra::app {
namespace {

using Kind = ScriptedDialogs::Kind;

TEST(Guarded, AnEscapingErrorBecomesTheErrorBox) {
  ScriptedDialogs dialogs;
  bool ran = false;
  runGuarded(dialogs, "Title", [&] { ran = true; });
  EXPECT_TRUE(ran);
  EXPECT_TRUE(dialogs.shown.empty());

  runGuarded(dialogs, "Title",
             [] { throw std::runtime_error("无法打开 \"a.bmp\""); });
  // Only the runtime_error passes its own message on; the allocation failure and the int each get
  // fixed wording.
  runGuarded(dialogs, "Title", [] { throw std::bad_alloc(); });
  runGuarded(dialogs, "Title", [] { throw 42; });
  ASSERT_EQ(dialogs.shown.size(), 3u);
  for (const auto& shown : dialogs.shown) {
    EXPECT_EQ(shown.kind, Kind::Error);
    EXPECT_EQ(shown.title, "Title");
  }
  EXPECT_EQ(dialogs.shown[0].text, QStringLiteral("无法打开 \"a.bmp\""));
  EXPECT_EQ(dialogs.shown[1].text, "Out of memory");
  EXPECT_EQ(dialogs.shown[2].text, "Unknown error");
}

TEST(Guarded, AFailingErrorBoxDoesNotEscapeEither) {
  struct BrokenDialogs : ScriptedDialogs {
    void error(const QString&, const QString&) override {
      throw std::runtime_error("no box");
    }
  } dialogs;
  // The test passes only if this call returns, so the exception thrown by error() is caught inside
  // runGuarded.
  runGuarded(dialogs, "Title", [] { throw std::runtime_error("first"); });
  SUCCEED();
}

}  // namespace
}  // namespace velumbra::app
