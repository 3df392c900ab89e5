#include "app/guarded.h"

#include <exception>

#include "imaging/decoded_image.h"

namespace velumbra::app {
namespace {

// The text is made inside the guard too: building it may fail for want of
// memory.
void showError(Dialogs& dialogs, const QString& title,
               const std::exception* error, const char* text) noexcept {
  try {
    dialogs.error(title, error ? QString::fromStdString(describeFailure(*error))
                               : QString::fromUtf8(text));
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
    showError(dialogs, title, nullptr, "Out of memory");
  } catch (const std::exception& error) {
    showError(dialogs, title, &error, nullptr);
  } catch (...) {
    showError(dialogs, title, nullptr, "Unknown error");
  }
}

}  // namespace velumbra::app
