/*
 * Turns a generation's banner artwork into a new bitmap that the caller deletes.
 */
#include "platform/windows/window/banner.h"

#include "platform/windows/window/art_painter.h"
#include "window/artwork.h"

namespace shell::win32 {

HBITMAP drawBanner(Generation generation) { return toBitmap(art::banner(generation)); }

}  // namespace shell::win32
