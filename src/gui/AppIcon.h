#pragma once

// The application's icon, drawn in code in the sizes a window and a task bar ask for (the same
// picture as resources/vidorra.svg, which the desktop file names).

#include <QIcon>
#include <QImage>

namespace gui {

// The icon drawn at `size` × `size` pixels.
QImage drawAppIcon(int size);
// The icon in the usual sizes (16 … 256).
QIcon appIcon();

} // namespace gui
