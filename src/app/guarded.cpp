#include "app/guarded.h"

#include <exception>

namespace velumbra::app {
namespace {

void showError(Dialogs& dialogs, const QString& title,
               const char* message) noexcept {
  try {
    dialogs.error(title, QString::fromUtf8(message));
  } catch (...) {
    // Nothing more can be shown; the handler has ended and the program goes
    // on, which is all the error box was for.
  }
}

}  // namespace

void runGuarded(Dialogs& dialogs, const QString& title,
                const std::function<void()>& handler) noexcept {
  try {
    handler();
  } catch (const std::bad_alloc&) {
    showError(dialogs, title, "Out of memory");
  } catch (const std::exception& error) {
    showError(dialogs, title, error.what());
  } catch (...) {
    showError(dialogs, title, "Unknown error");
  }
}

}  // namespace velumbra::app
