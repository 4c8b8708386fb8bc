/*
** open_file.cpp: the two guarded binary opens for writing the local file.
** fopen_new creates a generated name exclusively, so that a file or link
** that appeared at the name after it was chosen is never followed or
** overwritten. fopen_no_link creates or empties a fixed, well-known name,
** but only a plain file of its own: never through a link (on Windows, a
** reparse point), a hard link, a FIFO or a device placed there. Neither
** file is inherited by a child process that the host starts.
**
** Beside them, what the module needs to catch why a file call failed, to
** tell two names of one file apart, and to tell what is at a name. The
** system's words for a failure, and where a text's characters begin, are
** in system_text.cpp; whether a name is a device's, in device_name.cpp.
*/
#include "platform.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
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
  /* What the name shows (its own attributes, a reparse point's too, read
  ** without opening it) refuses first: a link or junction, a folder, a
  ** device, or a pipe or device by its name. */
  const DWORD not_plain = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY |
                          FILE_ATTRIBUTE_DEVICE;
  DWORD shown = GetFileAttributesA(path);
  if (device_at(path) || (shown != INVALID_FILE_ATTRIBUTES && (shown & not_plain))) {
    _doserrno = ERROR_FILE_EXISTS; /* something not of its own is there */
    errno = EEXIST;
    return nullptr;
  }
  /* The narrow call: the name is in the process's code page, as fopen
  ** takes it. A reparse point put there since is opened as itself, not
  ** followed, and refused on the open handle. */
  HANDLE handle = CreateFileA(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    _doserrno = GetLastError(); /* as the run-time's own opens leave it */
    errno = EACCES;
    return nullptr;
  }
  BY_HANDLE_FILE_INFORMATION info;
  bool plain = GetFileType(handle) == FILE_TYPE_DISK &&
               GetFileInformationByHandle(handle, &info) &&
               !(info.dwFileAttributes & not_plain) && info.nNumberOfLinks == 1;
  int fd = -1;
  if (!plain) {
    _doserrno = ERROR_FILE_EXISTS; /* something not of its own is there */
    errno = EEXIST;
  } else if (!SetEndOfFile(handle)) {
    _doserrno = GetLastError();
    errno = EACCES;
  } else {
    fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_WRONLY | _O_BINARY);
  }
  if (fd < 0)
    CloseHandle(handle);
  return stream_on(fd);
#else
  /* Nothing there: a new file of its own. Else only what the name itself
  ** shows as a plain file with no other name is opened at all: a FIFO
  ** opened, even to be refused, would show its reader an end. */
  int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST) {
    struct stat seen;
    if (lstat(path, &seen) != 0)
      return nullptr;
    if (!S_ISREG(seen.st_mode) || seen.st_nlink != 1) {
      errno = EEXIST; /* something not of its own is there */
      return nullptr;
    }
    /* O_NONBLOCK: a FIFO put there since would wait for a reader. */
    fd = open(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  }
  if (fd < 0)
    return nullptr;
  /* Looked at again on the open file: what the name showed may have been
  ** swapped since. */
  struct stat info;
  int flags = fcntl(fd, F_GETFL);
  bool plain = fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_nlink == 1;
  if (!plain)
    errno = EEXIST; /* something not of its own is there */
  if (!plain || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 ||
      ftruncate(fd, 0) != 0) {
    int error = errno;
    close(fd);
    errno = error;
    return nullptr;
  }
  return stream_on(fd);
#endif
}

void clear_file_error(void) {
  errno = 0;
#ifdef _WIN32
  _doserrno = 0;
#endif
}

file_error file_error_now(void) {
  file_error error = {errno, 0};
#ifdef _WIN32
  error.os_error = _doserrno;
#endif
  return error;
}

#ifdef _WIN32
/* `path` (in the ANSI code page, as fopen takes it) as an absolute wide
** name with the \\?\ prefix, malloc'd, or null: the system's calls then
** reach a path beyond MAX_PATH as the run-time's own opens do. */
static WCHAR *long_name(const char *path) {
  enum { MOST = 32768, PREFIX = 8 };
  WCHAR *wide = static_cast<WCHAR *>(malloc(MOST * sizeof(WCHAR)));
  WCHAR *name = static_cast<WCHAR *>(malloc((MOST + PREFIX) * sizeof(WCHAR)));
  DWORD length = 0;
  if (wide && name && MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MOST))
    length = GetFullPathNameW(wide, MOST, name + PREFIX, nullptr);
  free(wide);
  if (length == 0 || length >= MOST) {
    free(name);
    return nullptr;
  }
  /* C:\dir becomes \\?\C:\dir, \\server\share \\?\UNC\server\share; a
  ** name already in either device form, \\?\ or \\.\, stays as it is. */
  WCHAR *rest = name + PREFIX;
  bool unc = rest[0] == '\\' && rest[1] == '\\';
  if (unc && (rest[2] == '?' || rest[2] == '.') && rest[3] == '\\')
    return static_cast<WCHAR *>(memmove(name, rest, (length + 1) * sizeof(WCHAR)));
  static const char DRIVE_PREFIX[] = "\\\\?\\", UNC_PREFIX[] = "\\\\?\\UNC";
  const char *prefix = unc ? UNC_PREFIX : DRIVE_PREFIX;
  size_t prefix_length = strlen(prefix), skip = unc ? 1 : 0;
  memmove(name + prefix_length, rest + skip, (length - skip + 1) * sizeof(WCHAR));
  for (size_t i = 0; i < prefix_length; ++i)
    name[i] = static_cast<WCHAR>(prefix[i]);
  return name;
}

/* A handle on what `path` names, for its attributes only, or
** INVALID_HANDLE_VALUE; `flags` as CreateFile takes them. Links are
** followed, as a reader of the name would. */
static HANDLE open_attributes(const char *path, DWORD flags) {
  WCHAR *name = long_name(path);
  HANDLE handle = name ? CreateFileW(name, FILE_READ_ATTRIBUTES,
                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, flags, nullptr)
                       : INVALID_HANDLE_VALUE;
  free(name);
  return handle;
}

/* The volume and file number of what `path` names; false when it cannot be
** opened to ask. */
static bool file_identity(const char *path, BY_HANDLE_FILE_INFORMATION *info) {
  if (device_at(path)) /* opening a pipe would take one of its connections */
    return false;
  HANDLE handle = open_attributes(path, FILE_FLAG_BACKUP_SEMANTICS);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  bool known = GetFileInformationByHandle(handle, info) != 0;
  CloseHandle(handle);
  return known;
}

bool same_file(const char *a, const char *b) {
  BY_HANDLE_FILE_INFORMATION one, two;
  return file_identity(a, &one) && file_identity(b, &two) &&
         one.dwVolumeSerialNumber == two.dwVolumeSerialNumber &&
         one.nFileIndexHigh == two.nFileIndexHigh && one.nFileIndexLow == two.nFileIndexLow;
}

bool regular_file_at(const char *path) {
  /* A device or pipe is told by its name, never opened here. Without
  ** backup semantics a folder does not open; anything else that opens
  ** but is no disk file is no regular one either. */
  if (device_at(path))
    return false;
  HANDLE handle = open_attributes(path, FILE_ATTRIBUTE_NORMAL);
  if (handle == INVALID_HANDLE_VALUE)
    return false;
  BY_HANDLE_FILE_INFORMATION info;
  bool regular = GetFileType(handle) == FILE_TYPE_DISK &&
                 GetFileInformationByHandle(handle, &info) &&
                 !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE));
  CloseHandle(handle);
  return regular;
}

bool folder_at(const char *path) {
  BY_HANDLE_FILE_INFORMATION info;
  return file_identity(path, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

long long file_size_at(const char *path) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!file_identity(path, &info))
    return -1;
  return static_cast<long long>((static_cast<unsigned long long>(info.nFileSizeHigh) << 32) |
                                info.nFileSizeLow);
}

#else
bool same_file(const char *a, const char *b) {
  struct stat one, two;
  return stat(a, &one) == 0 && stat(b, &two) == 0 && one.st_dev == two.st_dev &&
         one.st_ino == two.st_ino;
}

bool regular_file_at(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

bool folder_at(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

long long file_size_at(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
}

#endif
