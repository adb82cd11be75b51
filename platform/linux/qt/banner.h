// The banner bitmaps shown in Image1: our own artwork, drawn by the program.
#pragma once

#include <QPixmap>

#include "platform/linux/qt/qt_layout.h"

namespace shell::qt {

QPixmap drawBanner(Generation generation);

}  // namespace shell::qt
