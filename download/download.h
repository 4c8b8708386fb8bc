/*
** download.h: what the geturl method shares with its two transfer callbacks.
** Private to the module; nothing declared here is exported.
*/
#ifndef DOWNLOAD_H
#define DOWNLOAD_H

#include <stddef.h>
#include <stdio.h>

/* How the local file is opened, by where its name came from. */
enum open_rule {
  OPEN_HOST_PATH, /* the host's "LocalFile": create, or empty what is there */
  OPEN_NEW,       /* a generated name: create it; fail if anything is there */
  OPEN_NO_LINK    /* the fixed fallback name: create or empty, never a link */
};

/* Where one call's body goes. geturl fills it in and closes the file; the
** body sink opens the file on the first chunk. */
struct download_target {
  const char *path; /* local file's path, owned by geturl */
  FILE *file;       /* open output stream, null until the file is opened */
  open_rule rule;   /* how `path` may be opened */
  char *buffer;     /* the stream's buffer, malloc'd when the file is opened */
};

/* Opens target->path for writing in binary mode, by target->rule, and gives
** the stream a large buffer. False when the file cannot be opened. */
bool open_target(download_target *target);

/* Flushes and closes target->file and releases its buffer. False when any
** buffered byte could not be written: the file then lacks data. */
bool close_target(download_target *target);

/* libcurl write callback: appends one chunk of the body to the local file,
** opening it first if need be. */
size_t store_chunk(char *data,   /* the chunk */
                   size_t size,  /* bytes per item, always 1 */
                   size_t count, /* number of items */
                   void *target  /* the call's download_target */
);

/* libcurl progress callback: passes the share downloaded so far to the host
** as a whole percentage. Always returns 0. */
int report_progress(void *context,         /* unused, null */
                    double download_total, /* bytes announced, 0 if unknown */
                    double download_now,   /* bytes received so far */
                    double upload_total,   /* unused */
                    double upload_now      /* unused */
);

#endif
