/*
** answer.h: whether the server's answer is the resource (answer.cpp), and
** what the rest of the module asks of the transfer for that: its scheme,
** its URL as libcurl parsed it, and the local path a file:// URL reads.
*/
#ifndef ANSWER_H
#define ANSWER_H

#include <curl/curl.h>

struct download_target;

/* What the server's answer means for the local file. */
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

#endif
