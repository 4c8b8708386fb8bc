/*
** answer.cpp: whether the server's answer is the resource. libcurl calls a
** transfer a success for every HTTP answer below 400 and for every body it
** read to its end; which of those the local file may hold is the module's
** to judge. The sink asks before the first byte reaches the file, and the
** method again before an empty success creates or empties it, so that an
** answer that is not the resource never touches what is there.
**
** Only HTTP and HTTPS answers are judged by their status: libcurl keeps the
** last reply of FTP and other protocols in the same place, where a 3xx is a
** step of the dialogue. A file:// source is judged by what it is: never the
** local file itself, which opening for writing would empty first.
*/
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "answer.h"
#include "download_target.h"

/* The transfer's scheme, upper case as libcurl gives it, or "". */
const char *scheme_of(CURL *curl) {
  char *scheme = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme)
    return "";
  return scheme;
}

bool is_https(CURL *curl) {
  return curl_strequal(scheme_of(curl), "HTTPS");
}

bool is_http(CURL *curl) {
  return curl_strequal(scheme_of(curl), "HTTP") || is_https(curl);
}

/* The transfer's URL as libcurl parsed it, or null; the caller frees it
** with curl_url_cleanup. */
CURLU *transfer_url(CURL *curl) {
  char *effective = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) != CURLE_OK ||
      !effective)
    return nullptr;
  CURLU *url = curl_url();
  if (url && curl_url_set(url, CURLUPART_URL, effective, 0) != CURLUE_OK) {
    curl_url_cleanup(url);
    url = nullptr;
  }
  return url;
}

/* The part `part` of `url` (which may be null), with `flags`, or null; the
** caller frees it with curl_free. */
char *url_part(CURLU *url, CURLUPart part, unsigned int flags) {
  char *text = nullptr;
  if (!url || curl_url_get(url, part, &text, flags) != CURLUE_OK)
    return nullptr;
  return text;
}

bool file_source_path(const char *url, char **path) {
  *path = nullptr;
  /* CURLOPT_URL as the transfer parses it, and its path as it takes it. */
  CURLU *parsed = curl_url();
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url,
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    curl_url_cleanup(parsed);
    parsed = nullptr;
  }
  char *encoded = url_part(parsed, CURLUPART_PATH, CURLU_URLENCODE);
  curl_url_cleanup(parsed);
  if (!encoded)
    return false;
  /* Decoded as the file reader decodes it: every byte, control bytes too. */
  int length = 0;
  char *name = curl_easy_unescape(nullptr, encoded, 0, &length);
  curl_free(encoded);
  if (!name)
    return false;
  if (memchr(name, '\0', static_cast<size_t>(length))) { /* refused before any open */
    curl_free(name);
    return true;
  }
#ifdef _WIN32
  /* "/C:/dir" or "/C|/dir" is the drive's "C:\dir"; every "/" a "\". */
  if (name[0] == '/' && name[1] && (name[2] == ':' || name[2] == '|')) {
    name[2] = ':';
    memmove(name, name + 1, static_cast<size_t>(length)); /* with the zero byte */
  }
  for (char *at = name; *at; ++at)
    if (*at == '/')
      *at = '\\';
#endif
  *path = name;
  return true;
}

/* What a file:// source is: a folder, the local file itself, or a file.
** A name that cannot be told refuses: the file might be the local one. */
static answer_kind judge_file_source(const download_target *target) {
  char *source = nullptr;
  if (!file_source_path(target->url, &source))
    return ANSWER_UNRESOLVED;
  answer_kind answer = !source                           ? ANSWER_BODY /* nothing is read */
                       : folder_at(source)               ? ANSWER_FOLDER
                       : same_file(source, target->path) ? ANSWER_SAME_FILE
                                                         : ANSWER_BODY;
  curl_free(source);
  return answer;
}

/* The verdict on the answer, as judge_answer gives it. */
static answer_kind verdict(const download_target *target) {
  CURL *curl = target->curl;
  if (curl_strequal(scheme_of(curl), "FILE"))
    return judge_file_source(target);
  if (!is_http(curl))
    return ANSWER_BODY;
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  switch (code) {
  case 204: /* No Content */
  case 205: /* Reset Content */
    return ANSWER_NO_BODY;
  case 304: /* Not Modified: the copy there is current, if there is one; a
            ** device or FIFO that LocalFile names is taken as for any answer */
    return target->rule == OPEN_HOST_PATH &&
                   (regular_file_at(target->path) || device_at(target->path))
               ? ANSWER_NO_BODY
               : ANSWER_NO_COPY;
  case 101: /* Switching Protocols: never asked */
  case 206: /* Partial Content: no range is ever asked */
    return ANSWER_UNASKED;
  default:
    return code >= 300 && code < 400 ? ANSWER_REDIRECT : ANSWER_BODY;
  }
}

answer_kind judge_answer(download_target *target) {
  if (target->answer == ANSWER_UNJUDGED)
    target->answer = verdict(target);
  return target->answer;
}
