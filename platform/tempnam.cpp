/*
** tempnam.cpp: _tempnam for platforms whose run-time lacks it, following
** the Windows service's rules for choosing the directory. The name it gives
** names no existing file when it is made; the caller creates the file
** exclusively, since another process may take the name in between.
*/
#include "platform.h"

#include <errno.h>
#include <limits.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

static bool is_directory(const char *path) {
  struct stat info;
  return path && *path && stat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

/* The first usable directory by the rules above, or null for the current
** directory. */
static const char *choose_directory(const char *dir) {
  const char *candidates[] = {getenv("TMP"), dir, getenv("TMPDIR"), "/tmp"};
  for (const char *candidate : candidates)
    if (is_directory(candidate))
      return candidate;
  return nullptr;
}

char *_tempnam(const char *dir, const char *prefix) {
  char cwd[PATH_MAX];
  const char *directory = choose_directory(dir);
  if (!directory)
    directory = getcwd(cwd, sizeof cwd);
  if (!directory)
    return nullptr;
  if (!prefix)
    prefix = "";

  size_t size = strlen(directory) + 1 + strlen(prefix) + 16 + 1;
  char *name = static_cast<char *>(malloc(size));
  if (!name)
    return nullptr;
  const char *separator = directory[strlen(directory) - 1] == '/' ? "" : "/";

  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  uint64_t seed = static_cast<uint64_t>(now.tv_nsec) ^
                  (static_cast<uint64_t>(now.tv_sec) << 20) ^
                  (static_cast<uint64_t>(getpid()) << 40);
  for (int attempt = 0; attempt < 1000; ++attempt) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    snprintf(name, size, "%s%s%s%08x", directory, separator, prefix,
             static_cast<unsigned>(seed >> 32));
    struct stat info;
    if (lstat(name, &info) != 0 && errno == ENOENT)
      return name;
  }
  free(name);
  return nullptr;
}
