// The window's own pictures and type faces. Every picture is drawn by the
// program at run time; none is read from a file.
#pragma once

#include <QFont>
#include <QPixmap>

namespace velumbra::app {

// The window's font: "SimSun" (宋体) at `pixelSize`, falling back to the
// installed CJK fonts so that the Chinese captions always render.
QFont uiFont(int pixelSize = 13);
// A brush-style face: "LiSu" (隶书), falling back like uiFont.
QFont calligraphyFont(int pixelSize);

// The header's banner: emblem, product name and a one-line description on
// a transparent ground, `height` pixels high.
QPixmap bannerPicture(int height = 62);
// The about box's picture: the emblem on its own, `side` pixels square.
QPixmap aboutPicture(int side = 96);
// What the preview shows before any image is chosen: a scanned page with
// text, a signature and a red stamp.
QPixmap previewPlaceholder();

}  // namespace velumbra::app
