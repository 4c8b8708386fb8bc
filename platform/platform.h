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
** a directory or a device, which it tells by the name before any open
** (a FIFO opened would show its reader an end). */
FILE *fopen_no_link(const char *path);

/* Why a file call of the C run-time failed, caught right after it: errno,
** and on Windows also the system's own error code behind it (_doserrno),
** whose words are more exact (a file that another program holds open).
** Zero where nothing is known. */
struct file_error {
  int c_error;            /* errno */
  unsigned long os_error; /* Windows: _doserrno; 0 elsewhere, or none */
};

/* Clears the run-time's error indicators before a file call, so that what
** file_error_now then reads belongs to that call. */
void clear_file_error(void);
file_error file_error_now(void);

/* The system's words for `error`, without a trailing line end: on Windows
** FormatMessage's for the os_error (in the user's language), else strerror.
** Empty when neither is set. */
void describe_file_error(file_error error, char *text, size_t size);

/* True when `a` and `b` both exist and are one file (the same device and
** file number), whatever links or spellings lead to it. */
bool same_file(const char *a, const char *b);

/* True when `path` names a regular file, links followed: not a folder, a
** device, a FIFO or a dangling link. None of these functions opens what a
** device's or a pipe's name names (on Windows told by the name, below):
** opening a named pipe takes one of its server's connections. */
bool regular_file_at(const char *path);

/* True when `path` names a device or a FIFO, links followed: /dev/null,
** a FIFO. On Windows told by the name alone: a DOS device's (NUL, CON),
** one in the device namespace that is no drive, volume or share, a named
** pipe's among them (\\.\pipe\NAME), or a pipe on another host
** (\\HOST\pipe\NAME). (device_name.cpp; om-host asks it too.) */
bool device_at(const char *path);

/* True when `path` names a folder, links followed. */
bool folder_at(const char *path);

/* The size of the file at `path`, links followed, or -1 when it cannot be
** told. */
long long file_size_at(const char *path);

/* The length of the longest start of `text`, at most `length` bytes, that
** holds only whole characters: where a text that is too long is cut. */
size_t whole_characters(const char *text, size_t length);

/* The offset of the first character that starts at or after `offset` in
** `text` (a path or a message in the system's encoding: UTF-8, or on
** Windows the ANSI code page, which may be a double-byte one), so that a
** text cut there from its front begins with a whole character. */
size_t character_start(const char *text, size_t offset);

/* A clock that only goes forward, in milliseconds. */
long long milliseconds_now(void);

/* The download that this thread's call of geturl is running, for the
** progress reporter, which libcurl hands no context; null outside a call.
** The call sets it at its start and puts back what was there at its end. */
void *running_download(void);
void set_running_download(void *download);

#endif
