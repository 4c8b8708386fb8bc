/*
** open_file.cpp: the two guarded binary opens for writing the local file.
** fopen_new creates a generated name exclusively, so that a file or link
** that appeared at the name after it was chosen is never followed or
** overwritten. fopen_no_link creates or empties a fixed, well-known name,
** but never through a link (on Windows, a reparse point) placed there.
*/
#include "platform.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

/* A "wb" stream on the descriptor `fd`, or null (with `fd` closed). */
static FILE *stream_on(int fd) {
  if (fd < 0)
    return nullptr;
#ifdef _WIN32
  FILE *file = _fdopen(fd, "wb");
  if (!file)
    _close(fd);
#else
  FILE *file = fdopen(fd, "wb");
  if (!file)
    close(fd);
#endif
  return file;
}

FILE *fopen_new(const char *path) {
#ifdef _WIN32
  return stream_on(_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                         _S_IREAD | _S_IWRITE));
#else
  return stream_on(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
#endif
}

FILE *fopen_no_link(const char *path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES &&
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT))
    return nullptr;
  return stream_on(_open(path, _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY,
                         _S_IREAD | _S_IWRITE));
#else
  return stream_on(
      open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
#endif
}
