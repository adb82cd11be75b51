#include "platform/windows/posix_compat.h"

#include <windows.h>

#include <cerrno>

namespace {

// The lock is taken on one byte far past any real file's end: Windows' byte-range locks forbid
// others to read what they cover, and none of a file's bytes may be kept from other readers. Two
// locks of that byte still exclude each other, which is all a whole-file lock needs.
constexpr DWORD kLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

extern "C" int flock(int fd, int operation) {
    const HANDLE file = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
    if (file == INVALID_HANDLE_VALUE) {
        errno = EBADF;
        return -1;
    }
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if ((operation & LOCK_UN) != 0) {
        if (::UnlockFileEx(file, 0, 1, 0, &at)) return 0;
        errno = EINVAL;
        return -1;
    }
    DWORD flags = (operation & LOCK_EX) != 0 ? LOCKFILE_EXCLUSIVE_LOCK : 0;
    if ((operation & LOCK_NB) != 0) flags |= LOCKFILE_FAIL_IMMEDIATELY;
    if (::LockFileEx(file, flags, 0, 1, 0, &at)) return 0;
    const DWORD error = ::GetLastError();
    errno = error == ERROR_LOCK_VIOLATION || error == ERROR_IO_PENDING ? EWOULDBLOCK : EINVAL;
    return -1;
}
