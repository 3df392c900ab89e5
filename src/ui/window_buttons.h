// The pictures of the header's window buttons, built into the program as
// resources: "TBTN_CLOSE_NORMAL", "TBTN_CLOSE_HIGHLIGHT", "TBTN_MAX_NORMAL",
// "TBTN_MAX_HIGHLIGHT", "TBTN_RESTORE_NORMAL", "TBTN_RESTORE_HIGHLIGHT",
// "TBTN_MINI_NORMAL" and "TBTN_MINI_HIGHLIGHT", each a 16 x 16, 24-bit BMP
// (drawn by scripts/make_window_buttons.py). The colour of a picture's
// bottom-left pixel is its transparent colour.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <QString>

namespace velumbra::ui {

// The resource's bytes as stored (a BMP file); empty for an unknown name.
QByteArray windowButtonData(const QString& name);
// The resource decoded; null for an unknown name.
QPixmap windowButtonPicture(const QString& name);

}  // namespace velumbra::ui
