/*
 * Renders a generation's banner artwork to a pixmap through the art painter.
 */
#include "platform/linux/qt/banner.h"

#include "platform/linux/qt/art_painter.h"
#include "window/artwork.h"

namespace shell::qt {

QPixmap drawBanner(Generation generation) { return toPixmap(art::banner(generation)); }

}  // namespace shell::qt
