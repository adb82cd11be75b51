// The few POSIX file pieces that the plain code uses and mingw-w64 lacks, for Windows builds: every
// file of such a build sees this header first (see cmake/windows.cmake).
#pragma once

#include <fcntl.h>
#include <io.h>

// Not inherited by child programs; and binary, so that files are read byte for byte as stored.
#ifndef O_CLOEXEC
#define O_CLOEXEC (_O_NOINHERIT | _O_BINARY)
#endif

#ifndef LOCK_SH
#define LOCK_SH 1
#define LOCK_EX 2
#define LOCK_NB 4
#define LOCK_UN 8
#endif

#ifdef __cplusplus
extern "C" {
#endif

// Advisory whole-file locks between programs, as on Linux: a lock taken through one open file
// keeps every other open of it from taking one, and reading stays free to all. Released when the
// file is closed. 0 on success; -1 with errno EWOULDBLOCK when held elsewhere (LOCK_NB).
int flock(int fd, int operation);

#ifdef __cplusplus
}
#endif
