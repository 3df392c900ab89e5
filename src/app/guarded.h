// The edge where errors of the window's event handlers end. No exception may
// cross Qt's event loop, so every handler runs through runGuarded: an error
// is shown in the error box and the program goes on.
#pragma once

#include <QString>
#include <functional>

#include "app/dialogs.h"

namespace velumbra::app {

// Runs `handler`. An exception that escapes it is shown with
// `dialogs.error(title, message)`; the message is the exception's text
// (UTF-8) with, for a file that failed to load, the decoder's reason
// (describeFailure). Nothing escapes, not even a failure of the error box
// itself.
void runGuarded(Dialogs& dialogs, const QString& title,
                const std::function<void()>& handler) noexcept;

}  // namespace velumbra::app
