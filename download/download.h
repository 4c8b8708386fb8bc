/*
** download.h: what the geturl method shares with its two transfer callbacks.
** Private to the module; nothing declared here is exported.
*/
#ifndef DOWNLOAD_H
#define DOWNLOAD_H

#include <curl/curl.h>
#include <stddef.h>
#include <stdio.h>

#include "../platform/platform.h"

/* How the local file is opened, by where its name came from. */
enum open_rule {
  OPEN_HOST_PATH, /* the host's "LocalFile": create, or empty what is there */
  OPEN_NEW,       /* a generated name: create it; fail if anything is there */
  OPEN_NO_LINK    /* the fixed fallback name: create or empty, never a link */
};

/* What the server's answer means for the local file (answer.cpp). */
enum answer_kind {
  ANSWER_UNJUDGED,  /* not looked at yet */
  ANSWER_BODY,      /* the resource: its bytes go to the file */
  ANSWER_NO_BODY,   /* 204, 205, or 304 with the file (or a device) there */
  ANSWER_REDIRECT,  /* 3xx but 304: the resource is elsewhere */
  ANSWER_UNASKED,   /* 206 or 101: an answer to a request never made */
  ANSWER_NO_COPY,   /* 304, but no regular local file to keep */
  ANSWER_SAME_FILE, /* file:// whose source is the local file itself */
  ANSWER_FOLDER,    /* file:// whose source is a folder */
  ANSWER_UNRESOLVED /* file:// whose source cannot be told */
};

/* True for an answer that fails the download with the file untouched:
** every kind but the resource and a bodiless answer (and one not judged). */
inline bool refuses(answer_kind answer) {
  return answer != ANSWER_UNJUDGED && answer != ANSWER_BODY && answer != ANSWER_NO_BODY;
}

/* Where one call's body goes. geturl fills it in and closes the file; the
** body sink judges the answer and opens the file on the first chunk. */
struct download_target {
  const char *path;   /* local file's path, owned by geturl */
  const char *url;    /* the host's "URL", as libcurl was given it */
  FILE *file;         /* open output stream, null until the file is opened */
  open_rule rule;     /* how `path` may be opened */
  char *buffer;       /* the stream's buffer, malloc'd when the file is opened */
  CURL *curl;         /* the transfer, asked what its answer was */
  answer_kind answer; /* judged before the first byte is written */
  file_error error;   /* why opening, writing or closing the file failed */
  long long position;     /* bytes handed to the stream */
  long long written_to;   /* of them, those surely in the file */
  long long seen;         /* `position` at the last progress call */
  long long held_since;   /* when the first byte not surely in the file came, in ms */
  long header_bytes;      /* the answer's header bytes at the last progress call */
  long long headers_at;   /* when they were last seen to grow, in ms */
};

/* Judges the answer of the transfer on target->curl, so far as libcurl
** has it, for target's local file, the first time it is asked; keeps the
** verdict in target->answer and returns it. */
answer_kind judge_answer(download_target *target);

/* The local path that libcurl's file:// reader opens for `url`, as it
** derives it: the URL parsed as the transfer parses CURLOPT_URL, its path
** decoded byte for byte (control bytes too), on Windows a drive after the
** first slash (its "|" read as ":") and a backslash for every "/". Into *path,
** malloc'd (curl_free), or null where libcurl opens nothing (a zero byte,
** which it refuses). False when the path cannot be told. */
bool file_source_path(const char *url, char **path);

/* What answer.cpp tells of the transfer on `curl`, for the texts too: its
** scheme, upper case as libcurl gives it, or ""; whether it is HTTP or
** HTTPS; its URL as libcurl parsed it (curl_url_cleanup), or null; a part
** of a parsed URL (which may be null) with `flags` (curl_free), or null. */
const char *scheme_of(CURL *curl);
bool is_http(CURL *curl);
bool is_https(CURL *curl);
CURLU *transfer_url(CURL *curl);
char *url_part(CURLU *url, CURLUPart part, unsigned int flags);

/* status_text.cpp: the words of "status". */

/* Says why an answer that refuses() is no download, into `text`, and
** returns the result code it stands for: 22 for an HTTP answer, 23 for a
** source that is the local file, 37 for a source that is a folder or that
** cannot be told. `result` is the transfer's own. */
CURLcode explain_answer(const download_target *target, CURLcode result, char *text,
                        size_t size);

/* Where the transfer on `curl` ended with 22 because of a proxy, says so
** into `text` and returns true: a tunnel it refused, with its answer and
** the tunnel's end, and for a 407 (from a tunnel or a plain proxy, after
** libcurl's own text there) what the proxy asks for and how to give it.
** No password is shown: the status names the variable, not its value. */
bool explain_proxy_refusal(CURL *curl, char *text, size_t size);

/* Where a transfer that libcurl calls a success announced a length and
** less arrived, says so into `text` and returns true. A file:// source
** counts as cut short only when its size changed while it was read (it
** shrank): one whose size stayed is all there was, as a file of /sys
** that says 4096 bytes and holds 5. HTTP is left to libcurl, which finds
** this itself, and whose bodiless answers (a 304) may announce a length. */
bool explain_cut_short(const download_target *target, char *text, size_t size);

/* Writes "BEFORE SUBJECT AFTER" into `text` of `size` bytes (1 or more;
** at most 767 bytes of text are composed), the shape of every status that
** names a file or a host. Where it does not fit, the
** subject gives way from its front, behind "...", at a character's edge,
** so that its end and the reason after it stay whole; only where `after`
** alone fills the text is that cut, at a character's edge too. */
void compose_with_name(char *text, size_t size, const char *before, const char *subject,
                       const char *after);

/* Adds to a write failure's `error_text` (CURL_ERROR_SIZE bytes) which
** file and the system's reason, when one is known: "TEXT: PATH: REASON". */
void name_write_failure(const download_target *target, char *error_text);

/* libcurl's error text made fit for "status", in place in `text` of
** CURL_ERROR_SIZE bytes, before the module adds a name of its own to it.
** The user information of the URL it quotes between single quotes (the
** proxy URL of a variable it could not use) is masked as "***", the rest
** kept. Then every byte outside printable ASCII (a server's header that
** libcurl quotes may hold any) is written as %XX, so that a status holds
** no control character and stays valid UTF-8; the text is cut where that
** does not fit, never inside a %XX. */
void clean_library_text(char *text);

/* Composes "status" for the transfer's result into `status`. A failure
** always says why: where libcurl left its error text empty, its general
** text for the code stands in; STATUS_ERROR_TAIL ends it. A success
** counts the bytes written to the file: not what libcurl received (a body
** it decoded is larger), and nothing of a body that a bodiless answer
** sent. */
void compose_status(char *status, size_t status_size, const download_target *target,
                    CURLcode result, const char *error_text);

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

/* libcurl progress callback: passes the share downloaded so far to the host
** as a whole percentage. Returns 1, which ends the transfer, once the
** headers of an answer whose page the file never takes are in (one that
** refuses(), or a bodiless one); else 0. */
int report_progress(void *context,         /* unused, null */
                    double download_total, /* bytes announced, 0 if unknown */
                    double download_now,   /* bytes received so far */
                    double upload_total,   /* unused */
                    double upload_now      /* unused */
);

#endif
