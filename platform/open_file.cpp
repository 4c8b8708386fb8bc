/*
** open_file.cpp: the two guarded binary opens for writing the local file.
** fopen_new creates a generated name exclusively, so that a file or link
** that appeared at the name after it was chosen is never followed or
** overwritten. fopen_no_link creates or empties a fixed, well-known name,
** but only a plain file of its own: never through a link (on Windows, a
** reparse point), a hard link, a FIFO or a device placed there. Neither
** file is inherited by a child process that the host starts.
*/
#include "platform.h"

#include <fcntl.h>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#include <windows.h>
#else
#include <sys/stat.h>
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
  return stream_on(_open(path, _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                         _S_IREAD | _S_IWRITE));
#else
  return stream_on(open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
#endif
}

/* The fixed name is opened without following anything, and only then
** looked at, on the open file itself, so that nothing can be swapped in
** between a check and the open: a regular file that no other name shares
** (a hard link would carry the body to its other name), else nothing there
** is written or emptied. Only after that check is it emptied. */
FILE *fopen_no_link(const char *path) {
#ifdef _WIN32
  /* The narrow call: the name is in the process's code page, as fopen
  ** takes it. A reparse point there is opened as itself, not followed. */
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE)
    return nullptr;
  BY_HANDLE_FILE_INFORMATION info;
  const DWORD not_plain = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                          FILE_ATTRIBUTE_DEVICE;
  bool plain = GetFileType(handle) == FILE_TYPE_DISK &&
               GetFileInformationByHandle(handle, &info) &&
               !(info.dwFileAttributes & not_plain) && info.nNumberOfLinks == 1;
  int fd = -1;
  if (plain && SetEndOfFile(handle))
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  if (fd < 0)
    CloseHandle(handle);
  return stream_on(fd);
#else
  /* O_NONBLOCK: opening a FIFO for writing would wait for a reader. */
  int fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0)
    return nullptr;
  struct stat info;
  int flags = fcntl(fd, F_GETFL);
  bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
  if (!plain || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      ftruncate(fd, 0) != 0) {
    close(fd);
    return nullptr;
  }
  return stream_on(fd);
#endif
}
