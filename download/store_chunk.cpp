/*
** store_chunk.cpp: the body sink. libcurl hands over the body chunk by
** chunk; each chunk goes straight to the local file, in arrival order, so
** the body is never held in memory. The file is created only when the first
** chunk arrives: a transfer that fails before any body leaves the file
** system as it was.
**
** Before that first byte, the answer is judged (answer.cpp): one that is
** not the resource (a redirect's page among them) ends the transfer there
** with the file untouched, and the body of one that has none to give (a
** 205 that sends one anyway) is taken without a byte written.
**
** Each failing file call leaves on the target why it failed, for "status".
**
** The stream writes through a buffer of its own, far larger than the C
** run-time's default of a few KiB: the body then reaches the disk in a few
** large writes rather than several per chunk, which costs much less. The
** progress calls, which libcurl makes after each read and once a second
** while nothing comes, put what it holds into the file once the first of
** it has waited half a second: a byte waits at most that and the second
** of silence until the next call, and the file is made current at most
** twice a second, only where the stream does not fill its buffer in that
** time by itself. The write after that ends on the buffer's edge in the
** file, so that the large writes stay aligned.
*/
#include "store_chunk.h"

#include <assert.h>
#include <stdlib.h>

#include "../platform/platform.h"

enum {
  STREAM_BUFFER_SIZE = 256 * 1024,
  HELD_AT_MOST_MS = 500 /* how long a byte waits in the stream, seen at a progress call */
};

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

/* What holds of the sink's state whenever one of its functions starts or
** ends, checked there in a build with assertions on (Debug, as the
** sanitizer lane builds), as libcurl's debug builds check their own state
** at every write: no byte counted as in the file that the stream was not
** handed; the file open only for the resource's body, or for an empty one
** that a success creates (no byte taken); its buffer only with it. */
static void check_sink(const download_target *target) {
  assert(target->written_to <= target->position);
  assert(target->seen <= target->position);
  assert(!target->file || target->answer == ANSWER_BODY ||
         (target->answer == ANSWER_NO_BODY && target->position == 0));
  assert(!target->buffer || target->file);
  (void)target; /* without assertions */
}

/* Keeps why the file call just made failed, unless an earlier failure
** already said: the first is the cause (a stream that failed a write also
** fails its final flush, with nothing new to say). */
static void note_error(download_target *target) {
  file_error now = file_error_now();
  if (target->error.c_error == 0 && target->error.os_error == 0)
    target->error = now;
}

bool open_target(download_target *target) {
  check_sink(target);
  clear_file_error();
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
  if (!target->file) {
    note_error(target);
    return false;
  }
  /* Without the memory for it, the run-time's own buffer will do. */
  target->buffer = static_cast<char *>(malloc(STREAM_BUFFER_SIZE));
  if (target->buffer && setvbuf(target->file, target->buffer, _IOFBF,
                                STREAM_BUFFER_SIZE) != 0) {
    free(target->buffer);
    target->buffer = nullptr;
  }
  /* The first bytes go to the file at the next progress call: a small
  ** body is seen at once. */
  target->held_since = milliseconds_now() - HELD_AT_MOST_MS;
  check_sink(target);
  return true;
}

/* Where the stream's writes fall on its buffer's edges again after the
** file was last made current at `written_to`, or 0 where they already do. */
static long long next_edge(long long written_to) {
  return written_to % STREAM_BUFFER_SIZE ? (written_to / STREAM_BUFFER_SIZE + 1) * STREAM_BUFFER_SIZE
                                         : 0;
}

void keep_file_current(download_target *target) {
  check_sink(target);
  if (!target->file)
    return;
  long long now = milliseconds_now();
  if (target->position != target->seen) { /* bytes came since the last look */
    /* The sink's buffer goes out full when the next byte comes, and its
    ** edges are the file's once the sink has aligned them: all before the
    ** last edge is in the file. (The run-time's own buffer, used where
    ** there was no memory for this one, is not counted on.) */
    long long full = (target->position - 1) / STREAM_BUFFER_SIZE * STREAM_BUFFER_SIZE;
    if (target->buffer && full > target->written_to)
      target->written_to = full;
    /* Where the file lacks nothing that was there at the last look, what
    ** it lacks came since (the first look keeps the due time of the file's
    ** opening). */
    if (target->written_to >= target->seen && target->seen > 0)
      target->held_since = now;
    target->seen = target->position;
  }
  if (target->position == target->written_to || now - target->held_since < HELD_AT_MOST_MS)
    return;
  target->written_to = target->position;
  clear_file_error();
  /* A failure shows again when the stream next writes or is closed, and
  ** ends the transfer there. */
  if (fflush(target->file) != 0)
    note_error(target);
  check_sink(target);
}

bool close_target(download_target *target) {
  /* Some run-times report success from fclose although its final flush
  ** failed: flush and look at the error indicator first. */
  check_sink(target);
  clear_file_error();
  bool written = fflush(target->file) == 0 && !ferror(target->file);
  if (!written)
    note_error(target);
  if (fclose(target->file) != 0 && written) {
    note_error(target);
    written = false;
  }
  free(target->buffer); /* only now: the stream used it until closed */
  target->file = nullptr;
  target->buffer = nullptr;
  check_sink(target);
  return written;
}

size_t store_chunk(char *data, size_t size, size_t count, void *target) {
  download_target *to = static_cast<download_target *>(target);
  check_sink(to);
  if (!to->file) {
    answer_kind answer = judge_answer(to);
    if (answer == ANSWER_NO_BODY)
      return count; /* nothing the file should hold */
    if (answer != ANSWER_BODY)
      return 0; /* libcurl ends the transfer; geturl says why */
    if (!open_target(to))
      return static_cast<size_t>(-1); /* libcurl ends the transfer: error 23 */
  }
  clear_file_error();
  size_t bytes = size * count, written = 0;
  long long edge = next_edge(to->written_to);
  if (edge && to->position + static_cast<long long>(bytes) >= edge) {
    /* Writes that do not start on a page's edge cost the system a third
    ** more: up to the buffer's edge in the file, then out, and the
    ** stream's writes after that fall on its edges again. */
    size_t head = static_cast<size_t>(edge - to->position);
    written = fwrite(data, 1, head, to->file);
    if (written == head && fflush(to->file) == 0)
      to->written_to = edge;
    else
      bytes = written; /* failed: no more of this chunk */
  }
  if (written < bytes)
    written += fwrite(data + written, 1, bytes - written, to->file);
  if (written != size * count)
    note_error(to);
  to->position += static_cast<long long>(written);
  check_sink(to);
  return written / (size ? size : 1);
}
