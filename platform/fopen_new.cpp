/*
** fopen_new.cpp: create-exclusive binary open. Used for generated names, so
** that a file or link that appeared at the name after it was chosen is
** never followed or overwritten.
*/
#include "platform.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

FILE *fopen_new(const char *path) {
#ifdef _WIN32
  int fd = _open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                 _S_IREAD | _S_IWRITE);
  FILE *file = fd < 0 ? nullptr : _fdopen(fd, "wb");
  if (fd >= 0 && !file)
    _close(fd);
#else
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  FILE *file = fd < 0 ? nullptr : fdopen(fd, "wb");
  if (fd >= 0 && !file)
    close(fd);
#endif
  return file;
}
