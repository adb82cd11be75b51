// The test programs write and read their files in binary mode, as on Linux: a file written with
// "line\r\n" holds those six bytes. (Windows' run time opens files in text mode unless told.)
#include <fcntl.h>
#include <stdlib.h>

namespace {

const int binaryFiles = (*__p__fmode() = _O_BINARY, 0);

}  // namespace
