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
#include <string.h>

#include "download.h"

/* libcurl's text for an HTTP answer that is not the resource. */
static const char HTTP_FAILURE[] = "The requested URL returned error";

/* The transfer's scheme, upper case as libcurl gives it, or "". */
static const char *scheme_of(CURL *curl) {
  char *scheme = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_SCHEME, &scheme) != CURLE_OK || !scheme)
    return "";
  return scheme;
}

static bool is_http(CURL *curl) {
  const char *scheme = scheme_of(curl);
  return curl_strequal(scheme, "HTTP") || curl_strequal(scheme, "HTTPS");
}

/* The transfer's URL as libcurl parsed it, or null; the caller frees it
** with curl_url_cleanup. */
static CURLU *transfer_url(CURL *curl) {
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
static char *url_part(CURLU *url, CURLUPart part, unsigned int flags) {
  char *text = nullptr;
  if (!url || curl_url_get(url, part, &text, flags) != CURLUE_OK)
    return nullptr;
  return text;
}

/* True when the file:// source of the transfer is the file at `path`. */
static bool reads_local_file(CURL *curl, const char *path) {
  CURLU *url = transfer_url(curl);
  char *source = url_part(url, CURLUPART_PATH, CURLU_URLDECODE);
  curl_url_cleanup(url);
  if (!source)
    return false;
  const char *name = source;
#ifdef _WIN32
  /* "/C:/dir/file", as libcurl reads it: the drive comes first. */
  if (name[0] == '/' && name[1] && (name[2] == ':' || name[2] == '|'))
    name += 1;
#endif
  bool same = same_file(name, path);
  curl_free(source);
  return same;
}

/* The verdict on the answer, as judge_answer gives it. */
static answer_kind verdict(const download_target *target) {
  CURL *curl = target->curl;
  if (curl_strequal(scheme_of(curl), "FILE"))
    return reads_local_file(curl, target->path) ? ANSWER_SAME_FILE : ANSWER_BODY;
  if (!is_http(curl))
    return ANSWER_BODY;
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  switch (code) {
  case 204: /* No Content */
  case 205: /* Reset Content */
    return ANSWER_NO_BODY;
  case 304: /* Not Modified: the copy there is current, if there is one */
    return target->rule == OPEN_HOST_PATH && something_at(target->path)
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

/* The redirect's target, with no user name or password in it, into
** `text` of `size` bytes; the query is left out ("?...") when the whole
** does not fit, and the rest cut short ("...") when even that is too
** long. False when the answer named no target. */
static bool redirect_target(CURL *curl, char *text, size_t size) {
  char *location = nullptr;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK || !location)
    return false;
  CURLU *url = curl_url();
  char *plain = nullptr;
  if (url && curl_url_set(url, CURLUPART_URL, location, 0) == CURLUE_OK) {
    curl_url_set(url, CURLUPART_USER, nullptr, 0);
    curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
    if (curl_url_get(url, CURLUPART_URL, &plain, 0) != CURLUE_OK)
      plain = nullptr;
  }
  curl_url_cleanup(url);
  if (!plain) /* libcurl made it, so it parses; but say nothing unsure */
    return false;
  size_t length = strlen(plain);
  const char *query = strchr(plain, '?');
  if (length < size) {
    snprintf(text, size, "%s", plain);
  } else if (query && static_cast<size_t>(query - plain) + 4 < size) {
    snprintf(text, size, "%.*s?...", static_cast<int>(query - plain), plain);
  } else if (size > 3) {
    snprintf(text, size, "%.*s...", static_cast<int>(size - 4), plain);
  }
  curl_free(plain);
  return true;
}

CURLcode explain_answer(const download_target *target, char *text, size_t size) {
  CURL *curl = target->curl;
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  switch (target->answer) {
  case ANSWER_REDIRECT: {
    static const char follow[] = "; redirects are not followed: use that address";
    char prefix[64], where[512];
    snprintf(prefix, sizeof prefix, "%s: %ld, redirected to ", HTTP_FAILURE, code);
    size_t fixed = strlen(prefix) + strlen(follow);
    size_t room = size > fixed + 1 ? size - fixed : 1; /* with its zero byte */
    if (room > sizeof where)
      room = sizeof where;
    if (redirect_target(curl, where, room))
      snprintf(text, size, "%s%s%s", prefix, where, follow);
    else
      snprintf(text, size, "%s: %ld, a redirect that names no address; the local file "
               "was left as it was", HTTP_FAILURE, code);
    return CURLE_HTTP_RETURNED_ERROR;
  }
  case ANSWER_UNASKED:
    snprintf(text, size, "%s: %ld, %s that was not asked for; the local file was left as it was",
             HTTP_FAILURE, code, code == 206 ? "a part of the resource" : "a switch of protocol");
    return CURLE_HTTP_RETURNED_ERROR;
  case ANSWER_NO_COPY:
    snprintf(text, size, "%s: 304, not modified, but there is no local file to keep", HTTP_FAILURE);
    return CURLE_HTTP_RETURNED_ERROR;
  case ANSWER_SAME_FILE:
    snprintf(text, size, "%s: %s: the URL names this very file; it was left as it was",
             curl_easy_strerror(CURLE_WRITE_ERROR), target->path);
    return CURLE_WRITE_ERROR;
  default:
    text[0] = '\0';
    return CURLE_OK;
  }
}

bool explain_refused_tunnel(CURL *curl, char *text, size_t size) {
  long proxy_code = 0, code = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &proxy_code);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  if (proxy_code < 300 || code != 0)
    return false;
  CURLU *url = transfer_url(curl);
  char *host = url_part(url, CURLUPART_HOST, 0);
  char *port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  curl_url_cleanup(url);
  snprintf(text, size, "The proxy refused the tunnel to %s:%s: %ld", host ? host : "?",
           port ? port : "?", proxy_code);
  curl_free(host);
  curl_free(port);
  return true;
}

bool explain_cut_short(CURL *curl, char *text, size_t size) {
  curl_off_t announced = -1, arrived = 0;
  if (is_http(curl) ||
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &arrived) != CURLE_OK ||
      announced < 0 || arrived >= announced)
    return false;
  snprintf(text, size, "%s: %" PRId64 " of the %" PRId64 " bytes announced arrived",
           curl_easy_strerror(CURLE_PARTIAL_FILE), static_cast<int64_t>(arrived),
           static_cast<int64_t>(announced));
  return true;
}
