/*
** store_chunk.cpp: the body sink. libcurl hands over the body chunk by
** chunk; each chunk goes straight to the local file, in arrival order, so
** the body is never held in memory. The file is created only when the first
** chunk arrives: a transfer that fails before any body leaves the file
** system as it was.
*/
#include "download.h"

#include "../platform/platform.h"

bool open_target(download_target *target) {
  target->file = target->create_new ? fopen_new(target->path)
                                    : fopen(target->path, "wb");
  return target->file != nullptr;
}

size_t store_chunk(char *data, size_t size, size_t count, void *target) {
  download_target *to = static_cast<download_target *>(target);
  if (!to->file && !open_target(to))
    return static_cast<size_t>(-1); /* libcurl ends the transfer: error 23 */
  return fwrite(data, size, count, to->file);
}
