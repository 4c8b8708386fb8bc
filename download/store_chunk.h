/*
** store_chunk.h: the body sink (store_chunk.cpp). libcurl hands it the
** body chunk by chunk; it opens the local file on the first chunk the
** answer lets it keep, writes each chunk through a large buffer, keeps the
** file current while the transfer runs, and closes it for the method.
*/
#ifndef STORE_CHUNK_H
#define STORE_CHUNK_H

#include <stddef.h>

#include "download_target.h"

/* Opens target->path for writing in binary mode, by target->rule, and gives
** the stream a large buffer. False when the file cannot be opened. */
bool open_target(download_target *target);

/* Writes what the stream holds to the file once the first of those bytes
** has waited half a second, and the first bytes at once: the file then
** shows what arrived, to the host and to other programs, while the
** transfer runs, also while the server is silent. Called on every progress
** call, which libcurl makes after each read and at least once a second;
** in between, the stream's large buffer is left to fill. */
void keep_file_current(download_target *target);

/* Flushes and closes target->file and releases its buffer. False when any
** buffered byte could not be written (target->error then says why): the
** file lacks data. */
bool close_target(download_target *target);

/* libcurl write callback: appends one chunk of the body to the local file,
** opening it first if need be. */
size_t store_chunk(char *data,   /* the chunk */
                   size_t size,  /* bytes per item, always 1 */
                   size_t count, /* number of items */
                   void *target  /* the call's download_target */
);

#endif
