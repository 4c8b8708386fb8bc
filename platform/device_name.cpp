/*
** device_name.cpp: whether a path names a device or a pipe rather than a
** file, told without opening it: opening a named pipe takes one of its
** server's connections, and opening a device may wait on it. The module
** asks before it opens or looks at a local file, and om-host before it
** looks at the file the module writes, by this one rule.
**
** On Windows the name alone tells. The system's own full-path reading
** (which opens nothing, and reads a path of any length) gives a DOS
** device's name (NUL, CON, COM1, also in a folder where that Windows
** reads it so) as \\.\NAME; a name in the device namespace (\\.\ or \\?\)
** that is no drive, volume or share is a device or a pipe; and so is a
** pipe on another host, \\HOST\pipe\NAME, and the console's CONIN$ and
** CONOUT$. Elsewhere what the name leads to tells: a character or block
** device, or a FIFO.
*/
#include "platform.h"

#include <stdlib.h>
#ifdef _WIN32
#include <string.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#ifdef _WIN32
/* True when `name` begins with the ASCII `prefix`, ASCII case ignored.
** (Compared here: WCHAR is wchar_t in some headers, char16_t in others.) */
static bool begins_with(const WCHAR *name, const char *prefix) {
  for (; *prefix; ++prefix, ++name) {
    WCHAR c = *name >= 'a' && *name <= 'z' ? *name - ('a' - 'A') : *name;
    char p = *prefix >= 'a' && *prefix <= 'z' ? *prefix - ('a' - 'A') : *prefix;
    if (c != static_cast<WCHAR>(p))
      return false;
  }
  return true;
}

/* True for \\HOST\pipe\NAME, where `share` points just past the two
** backslashes: a pipe served by HOST, not a share of its. */
static bool remote_pipe(const WCHAR *share) {
  while (*share && *share != '\\')
    ++share;
  return *share == '\\' && begins_with(share + 1, "pipe\\");
}

/* True for a full name that is a device or a pipe: in the device
** namespace (\\.\ or \\?\) but no drive, volume or share there, or a pipe
** on a host, in either of its spellings. */
static bool device_path(const WCHAR *name) {
  if (name[0] != '\\' || name[1] != '\\')
    return false;
  if (!((name[2] == '.' || name[2] == '?') && name[3] == '\\'))
    return remote_pipe(name + 2);
  const WCHAR *rest = name + 4;
  if (begins_with(rest, "UNC\\"))
    return remote_pipe(rest + 4);
  bool drive = ((rest[0] >= 'A' && rest[0] <= 'Z') || (rest[0] >= 'a' && rest[0] <= 'z')) &&
               rest[1] == ':';
  return !drive && !begins_with(rest, "Volume{");
}

bool device_at(const char *path) {
  /* The console's own names, which CreateFile takes as the console only
  ** when they stand alone. */
  if (_stricmp(path, "CONIN$") == 0 || _stricmp(path, "CONOUT$") == 0)
    return true;
  enum { MOST = 32768 };
  WCHAR *wide = static_cast<WCHAR *>(malloc(MOST * sizeof(WCHAR)));
  WCHAR *full = static_cast<WCHAR *>(malloc(MOST * sizeof(WCHAR)));
  bool device = false;
  if (wide && full && MultiByteToWideChar(CP_ACP, 0, path, -1, wide, MOST)) {
    DWORD length = GetFullPathNameW(wide, MOST, full, nullptr);
    device = device_path(length > 0 && length < MOST ? full : wide);
  }
  free(wide);
  free(full);
  return device;
}
#else
bool device_at(const char *path) {
  struct stat info;
  return stat(path, &info) == 0 &&
         (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode) || S_ISFIFO(info.st_mode));
}
#endif
