// The optional pictures beside the program: the header's banner and icon and
// the flat buttons' state pictures are looked up by base name in (a subfolder
// of) the program's folder, so a user can restyle the header by dropping
// files there.
#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace velumbra::ui {

// The folder of the running program's file, ending in "/".
QString defaultProgramFolder();

// The first of folder + baseName + ".jpg", ".gif", ".bmp", ".png" that is an
// existing file; empty when none is, or when `baseName` is empty. `folder`
// ends in "/". Names are matched exactly (case-sensitive).
QString findImageFile(const QString& folder, const QString& baseName);

// The part of a component name after its first "_" ("f_main" gives "main");
// the whole name when it has no "_".
QString nameAfterFirstUnderscore(const QString& name);

// Decodes the picture file at `path` by its content. An unreadable or
// undecodable file raises velumbra::InvalidGraphicError naming the file.
QImage loadImageFile(const QString& path);

// The picture as it is drawn "transparently": a picture with an alpha
// channel keeps it; in any other picture every pixel of the bottom-left
// pixel's colour becomes transparent (the toolkit's automatic transparent
// colour). A null image gives a null pixmap.
QPixmap transparentPicture(const QImage& image);

}  // namespace velumbra::ui
