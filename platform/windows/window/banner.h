// The banner bitmaps shown in Image1: our own artwork, drawn by the program with GDI.
#pragma once

#include <windows.h>

#include "window/form_layout.h"

namespace shell::win32 {

// A bitmap of the layout's banner size; the caller deletes it (DeleteObject).
HBITMAP drawBanner(Generation generation);

}  // namespace shell::win32
