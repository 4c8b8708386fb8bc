/*
** store_chunk.cpp: the body sink. libcurl hands over the body chunk by
** chunk; each chunk goes straight to the local file, in arrival order, so
** the body is never held in memory. The file is created only when the first
** chunk arrives: a transfer that fails before any body leaves the file
** system as it was.
**
** The stream writes through a buffer of its own, far larger than the C
** run-time's default of a few KiB: the body then reaches the disk in a few
** large writes rather than several per chunk, which costs much less.
*/
#include "download.h"

#include <stdlib.h>

#include "../platform/platform.h"

enum { STREAM_BUFFER_SIZE = 256 * 1024 };

/* The host's "LocalFile" is opened so that no child process that the host
** starts while the download runs inherits it (on Windows an inherited
** handle would keep the file open, and locked, until that child ends):
** "e", close-on-exec, with glibc; "N", not inheritable, which both of
** Windows' run-times take (msvcrt.dll, ucrtbase.dll). The Universal CRT
** refuses a mode letter it does not know: a run-time without "N" would
** fail the open, and so the download (error 23), not ignore it. */
#ifdef _WIN32
static const char HOST_FILE_MODE[] = "wbN";
#else
static const char HOST_FILE_MODE[] = "wbe";
#endif

bool open_target(download_target *target) {
  switch (target->rule) {
  case OPEN_HOST_PATH:
    target->file = fopen(target->path, HOST_FILE_MODE);
    break;
  case OPEN_NEW:
    target->file = fopen_new(target->path);
    break;
  case OPEN_NO_LINK:
    target->file = fopen_no_link(target->path);
    break;
  }
  if (!target->file)
    return false;
  /* Without the memory for it, the run-time's own buffer will do. */
  target->buffer = static_cast<char *>(malloc(STREAM_BUFFER_SIZE));
  if (target->buffer && setvbuf(target->file, target->buffer, _IOFBF,
                                STREAM_BUFFER_SIZE) != 0) {
    free(target->buffer);
    target->buffer = nullptr;
  }
  return true;
}

bool close_target(download_target *target) {
  /* Some run-times report success from fclose although its final flush
  ** failed: flush and look at the error indicator first. */
  bool written = fflush(target->file) == 0 && !ferror(target->file);
  written = fclose(target->file) == 0 && written;
  free(target->buffer); /* only now: the stream used it until closed */
  target->file = nullptr;
  target->buffer = nullptr;
  return written;
}

size_t store_chunk(char *data, size_t size, size_t count, void *target) {
  download_target *to = static_cast<download_target *>(target);
  if (!to->file && !open_target(to))
    return static_cast<size_t>(-1); /* libcurl ends the transfer: error 23 */
  return fwrite(data, size, count, to->file);
}
