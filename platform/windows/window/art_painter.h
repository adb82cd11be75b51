// The window's artwork (window/artwork.h) painted with GDI.
#pragma once

#include <windows.h>

#include <cstdint>

#include "window/artwork.h"

namespace shell::win32 {

// Paints the shapes in order into dc, whose area is the drawing's. pixels: the top-down 32-bit
// pixels of the bitmap selected into dc where there is one (the sky is written straight into them),
// else null.
void paint(HDC dc, const art::Drawing& drawing, std::uint32_t* pixels);

// The drawing on a bitmap of its size; the caller deletes it (DeleteObject).
HBITMAP toBitmap(const art::Drawing& drawing);

}  // namespace shell::win32
