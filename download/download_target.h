/*
** download_target.h: the record of one call's download, which geturl
** hands to libcurl as the body sink's context and which the progress
** reporter finds through call_state. A plain record: each field belongs
** to the part of the module that sets it, and is grouped under it here.
** make_download_target() is the one place a target is made, with every
** field named.
*/
#ifndef DOWNLOAD_TARGET_H
#define DOWNLOAD_TARGET_H

#include <curl/curl.h>
#include <stdio.h>

#include "../platform/platform.h"
#include "answer.h"

/* How the local file is opened, by where its name came from. */
enum open_rule {
  OPEN_HOST_PATH, /* the host's "LocalFile": create, or empty what is there */
  OPEN_NEW,       /* a generated name: create it; fail if anything is there */
  OPEN_NO_LINK    /* the fixed fallback name: create or empty, never a link */
};

/* Where one call's body goes. */
struct download_target {
  /* The method's (geturl.cpp): set when the target is made, then only read. */
  const char *path = nullptr; /* local file's path, owned by geturl */
  const char *url = nullptr;  /* the host's "URL", as libcurl was given it */
  open_rule rule = OPEN_HOST_PATH; /* how `path` may be opened */
  CURL *curl = nullptr;       /* the transfer, asked what its answer was */

  /* The verdict on the answer (answer.cpp), kept by whoever asks first. */
  answer_kind answer = ANSWER_UNJUDGED; /* judged before the first byte is written */

  /* The body sink's (store_chunk.cpp); the method closes the file. */
  FILE *file = nullptr;       /* open output stream, null until the file is opened */
  char *buffer = nullptr;     /* the stream's buffer, malloc'd when the file is opened */
  file_error error = {0, 0};  /* why opening, writing or closing the file failed */
  long long position = 0;     /* bytes handed to the stream */
  long long written_to = 0;   /* of them, those surely in the file */
  long long seen = 0;         /* `position` at the last progress call */
  long long held_since = 0;   /* when the first byte not surely in the file came, in ms */

  /* The progress reporter's (report_progress.cpp), read by the status too. */
  long header_bytes = 0;      /* the answer's header bytes at the last progress call */
  long long headers_at = 0;   /* when they were last seen to grow, in ms */
  bool headers_ended = false; /* libcurl showed the end of the answer's headers */
  bool tunnel_refused = false; /* it ended the transfer at a proxy's refusal of the tunnel */
};

/* A target for writing the body of the transfer on `curl` (which may be
** null where there is none, as in a test of the sink alone) for `url` to
** `path`, opened by `rule`; nothing opened, judged or counted yet. */
inline download_target make_download_target(const char *path, const char *url, open_rule rule,
                                            CURL *curl) {
  download_target target;
  target.path = path;
  target.url = url;
  target.rule = rule;
  target.curl = curl;
  return target;
}

#endif
