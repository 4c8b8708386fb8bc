/*
** platform.h: the few run-time services the module needs beyond standard C.
*/
#ifndef PLATFORM_H
#define PLATFORM_H

#include <stdio.h>

#ifndef _WIN32
/* The Windows run-time's temporary-name service, which other platforms
** lack. Returns a malloc'd path for a file that does not exist yet, whose
** name begins with `prefix`, or null. The directory is the one named by TMP
** if that is a directory, else `dir` if it is one, else TMPDIR, else /tmp,
** else the current directory. */
char *_tempnam(const char *dir, const char *prefix);
#endif

/* Creates `path` as a new file and opens it for binary writing; fails, as
** a create-exclusive open does, when anything (a link included) is there. */
FILE *fopen_new(const char *path);

/* Opens `path` for binary writing, creating it or emptying a regular file
** there that has no other name; fails, and leaves alone, anything else
** there: a link (a reparse point on Windows), a hard-linked file, a FIFO,
** a directory or a device. */
FILE *fopen_no_link(const char *path);

#endif
