/*
** status_text.cpp: the words of "status". Every text the module writes
** there is composed here: why an answer is no download (a redirect and
** where it points, an answer never asked for, a file:// source that is the
** local file or a folder), what a proxy wants, a body cut short, which file
** a write failed on and why, and the outcome itself, libcurl's text and
** result code or the bytes written. The rules of its shape live here too:
** a name gives way from its front at a character's edge; libcurl's text
** and a server's bytes show each byte outside printable ASCII as %XX, and
** no URL's user information; the result code closes every failure as
** " (error: N)", which om-host reads back (status_text.h).
*/
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "../platform/platform.h"
#include "answer.h"
#include "download_target.h"
#include "file_hosts.h"
#include "status_text.h"
#include "user_info.h"

/* libcurl's text for an HTTP answer that is not the resource. */
static const char HTTP_FAILURE[] = "The requested URL returned error";

static const char HEX[] = "0123456789ABCDEF";

/* Copies `from` into `to`, of `size` bytes, with every byte below `lowest`
** or above `highest`, and DEL, written as %XX; stops where the next byte
** or escape does not fit, so that no %XX is cut. */
static void escape_bytes(const char *from, char *to, size_t size, unsigned char lowest,
                         unsigned char highest) {
  size_t at = 0;
  for (; *from; ++from) {
    unsigned char byte = static_cast<unsigned char>(*from);
    bool kept = byte >= lowest && byte <= highest && byte != 0x7F;
    if (at + (kept ? 1 : 3) >= size)
      break;
    if (kept) {
      to[at++] = static_cast<char>(byte);
    } else {
      to[at++] = '%';
      to[at++] = HEX[byte >> 4];
      to[at++] = HEX[byte & 15];
    }
  }
  if (size > 0)
    to[at] = '\0';
}

void compose_with_name(char *text, size_t size, const char *before, const char *subject,
                       const char *after) {
  char whole[3 * CURL_ERROR_SIZE]; /* the longest text composed: any `size` is cut to it */
  size_t limit = size < sizeof whole ? size : sizeof whole;
  size_t fixed = strlen(before) + strlen(after), length = strlen(subject);
  const char *cut = "";
  if (fixed + length >= limit) {
    size_t room = limit - 1 > fixed + 3 ? limit - 1 - fixed - 3 : 0; /* after the "..." */
    subject += character_start(subject, length - (room < length ? room : length));
    cut = "...";
  }
  int written = snprintf(whole, sizeof whole, "%s%s%s%s", before, cut, subject, after);
  size_t kept = written < 0 ? 0 : static_cast<size_t>(written);
  if (kept >= limit)
    kept = whole_characters(whole, limit - 1);
  memcpy(text, whole, kept);
  text[kept] = '\0';
}

/* `url` as printed in a status: every byte outside printable ASCII as %XX,
** so that the status stays valid UTF-8 whatever the server sent. What does
** not fit is more than a status shows. */
static void percent_escaped_url(const char *url, char *text, size_t size) {
  escape_bytes(url, text, size, 0x21, 0x7E);
}

/* The redirect's Location as libcurl keeps it, or null where it has none. */
static const char *location_of(CURL *curl) {
  curl_header *location = nullptr;
  if (curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK ||
      !location->value[0])
    return nullptr;
  return location->value;
}

/* `location` with each control byte and space as %XX, which libcurl's URL
** parser refuses written out; malloc'd, or null. */
static char *without_controls(const char *location) {
  size_t size = 3 * strlen(location) + 1;
  char *text = static_cast<char *>(malloc(size));
  if (text)
    escape_bytes(location, text, size, 0x21, 0xFF);
  return text;
}

/* Where to cut `escaped`, a text escaped as %XX, to at most `keep` bytes:
** `keep`, or less, so that no %XX is split. */
static size_t escaped_cut(const char *escaped, size_t keep) {
  while (keep > 0 && (escaped[keep - 1] == '%' || (keep > 1 && escaped[keep - 2] == '%')))
    keep -= 1;
  return keep;
}

/* Where the redirect points: its Location, resolved against the URL asked
** for, with no user name, password or login options in it, escaped by
** percent_escaped_url; the query is left out ("?...") when the whole does
** not fit the `size` bytes of `text`, and the rest cut short ("...") when
** even that is too long.
** libcurl's header API has it as soon as the headers are in, so the page
** after them is never read. False when the answer named no target that
** can be read as an address. */
static bool redirect_target(CURL *curl, char *text, size_t size) {
  const char *location = location_of(curl);
  char *given = location ? without_controls(location) : nullptr;
  CURLU *url = given ? transfer_url(curl) : nullptr;
  char *plain = nullptr;
  if (url && curl_url_set(url, CURLUPART_URL, given, 0) == CURLUE_OK) {
    curl_url_set(url, CURLUPART_USER, nullptr, 0);
    curl_url_set(url, CURLUPART_PASSWORD, nullptr, 0);
    curl_url_set(url, CURLUPART_OPTIONS, nullptr, 0); /* IMAP's ";AUTH=..." */
    if (curl_url_get(url, CURLUPART_URL, &plain, 0) != CURLUE_OK)
      plain = nullptr;
  }
  curl_url_cleanup(url);
  free(given);
  if (!plain) /* not an address libcurl can read: say nothing unsure */
    return false;
  char escaped[3 * CURL_ERROR_SIZE];
  percent_escaped_url(plain, escaped, sizeof escaped);
  curl_free(plain);
  size_t length = strlen(escaped);
  const char *query = strchr(escaped, '?');
  if (length < size) {
    snprintf(text, size, "%s", escaped);
  } else if (query && static_cast<size_t>(query - escaped) + 4 < size) {
    snprintf(text, size, "%.*s?...", static_cast<int>(query - escaped), escaped);
  } else if (size > 3) {
    size_t keep = escaped_cut(escaped, size - 4);
    snprintf(text, size, "%.*s...", static_cast<int>(keep), escaped);
  } else {
    snprintf(text, size, "%.*s", static_cast<int>(size - 1), "..."); /* room for no more */
  }
  return true;
}

/* Why a redirect is no download: where it points, or that it names no
** address that can be read. */
static CURLcode explain_redirect(const download_target *target, long code, CURLcode result,
                                 char *text, size_t size) {
  static const char follow[] = "; redirects are not followed: use that address";
  CURL *curl = target->curl;
  char prefix[64], where[CURL_ERROR_SIZE];
  snprintf(prefix, sizeof prefix, "%s: %ld, redirected to ", HTTP_FAILURE, code);
  size_t fixed = strlen(prefix) + strlen(follow);
  size_t room = size > fixed + 1 ? size - fixed : 1; /* with its zero byte */
  if (room > sizeof where)
    room = sizeof where;
  /* "No address" only of headers known to have ended: libcurl showed
  ** their end to the reporter, or read past them (a page it read to its
  ** end, or cut short; a refused redirect's page ends the transfer as the
  ** sink's write error). A Location there, or headers that did not end
  ** (the reporter gave up on them, libcurl could not read them, the
  ** connection was lost among them), may name an address: never say
  ** none. */
  bool ended = target->headers_ended || result == CURLE_OK || result == CURLE_WRITE_ERROR ||
               result == CURLE_PARTIAL_FILE;
  bool unread = location_of(curl) || !ended;
  if (redirect_target(curl, where, room))
    snprintf(text, size, "%s%s%s", prefix, where, follow);
  else
    snprintf(text, size, "%s: %ld, a redirect that names %s; the local file was left as it was",
             HTTP_FAILURE, code, unread ? "an address that could not be read" : "no address");
  return CURLE_HTTP_RETURNED_ERROR;
}

/* Why a file:// source is no download: "TEXT: SUBJECT: REASON" with
** libcurl's text for `code`. */
static CURLcode explain_source(CURLcode code, const char *subject, const char *reason,
                               char *text, size_t size) {
  char before[CURL_ERROR_SIZE];
  snprintf(before, sizeof before, "%s: ", curl_easy_strerror(code));
  compose_with_name(text, size, before, subject, reason);
  return code;
}

CURLcode explain_answer(const download_target *target, CURLcode result, char *text,
                        size_t size) {
  CURL *curl = target->curl;
  long code = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  switch (target->answer) { /* no default: each refusing kind has its text */
  case ANSWER_REDIRECT:
    return explain_redirect(target, code, result, text, size);
  case ANSWER_UNASKED:
    snprintf(text, size, "%s: %ld, %s that was not asked for; the local file was left as it was",
             HTTP_FAILURE, code, code == 206 ? "a part of the resource" : "a switch of protocol");
    return CURLE_HTTP_RETURNED_ERROR;
  case ANSWER_NO_COPY:
    snprintf(text, size, "%s: 304, not modified, but there is no local file to keep",
             HTTP_FAILURE);
    return CURLE_HTTP_RETURNED_ERROR;
  case ANSWER_SAME_FILE:
    return explain_source(CURLE_WRITE_ERROR, target->path,
                          ": the URL names this very file; it was left as it was", text, size);
  case ANSWER_FOLDER: {
    char *source = nullptr;
    file_source_path(target->url, &source);
    CURLcode said = explain_source(CURLE_FILE_COULDNT_READ_FILE, source ? source : "?",
                                   ": is a folder, not a file; the local file was left as it was",
                                   text, size);
    curl_free(source);
    return said;
  }
  case ANSWER_UNRESOLVED:
    return explain_source(CURLE_FILE_COULDNT_READ_FILE, "",
                          "cannot tell which file the URL names; the local file was left as "
                          "it was", text, size);
  case ANSWER_UNJUDGED: /* not refusals: nothing to explain */
  case ANSWER_BODY:
  case ANSWER_NO_BODY:
    break;
  }
  text[0] = '\0';
  return CURLE_OK;
}

/* True when the challenge list `value` of a Proxy-Authenticate header
** offers `scheme`: a word at its start or after a comma. */
static bool offers(const char *value, const char *scheme) {
  size_t length = strlen(scheme);
  for (const char *at = value; *at; ++at) {
    bool starts = at == value || at[-1] == ',' || at[-1] == ' ';
    if (starts && curl_strnequal(at, scheme, length) &&
        (at[length] == '\0' || at[length] == ' ' || at[length] == ','))
      return true;
  }
  return false;
}

/* What a proxy's 407 asks of the user, to follow the status: credentials
** in the variable libcurl read them from (libcurl answers only Basic
** without options of its own), or Windows sign-in, which it cannot give.
** `tunnel`: the 407 answered a CONNECT. */
static void proxy_wants(CURL *curl, bool tunnel, char *text, size_t size) {
  bool basic = false, windows = false;
  curl_header *header = nullptr;
  for (size_t index = 0;
       curl_easy_header(curl, "Proxy-Authenticate", index, tunnel ? CURLH_CONNECT : CURLH_HEADER,
                        -1, &header) == CURLHE_OK;
       ++index) {
    basic = basic || offers(header->value, "Basic");
    windows = windows || offers(header->value, "NTLM") || offers(header->value, "Negotiate") ||
              offers(header->value, "Kerberos");
    if (index + 1 >= header->amount)
      break;
  }
  if (windows && !basic)
    snprintf(text, size, "; the proxy asks for Windows sign-in (NTLM or Negotiate), which "
             "this module cannot give");
  else
    snprintf(text, size, "; the proxy asks for credentials: give them in %s_proxy as "
             "http://USER:PASSWORD@HOST:PORT (Basic only)", is_https(curl) ? "https" : "http");
}

bool explain_proxy_refusal(CURL *curl, char *text, size_t size) {
  long proxy_code = 0, code = 0;
  curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &proxy_code);
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code);
  bool tunnel = proxy_code >= 300 && code == 0;
  if (!tunnel && code != 407)
    return false;
  /* A proxy that refuses the credentials it was given may say 401 to a
  ** CONNECT (tinyproxy does): there, that is the proxy's too. */
  char wants[CURL_ERROR_SIZE] = "";
  if (tunnel ? proxy_code == 407 || proxy_code == 401 : code == 407)
    proxy_wants(curl, tunnel, wants, sizeof wants);
  if (!tunnel) { /* libcurl's own text, then what the proxy wants */
    char said[CURL_ERROR_SIZE];
    snprintf(said, sizeof said, "%s", text[0] ? text : curl_easy_strerror(CURLE_HTTP_RETURNED_ERROR));
    compose_with_name(text, size, said, "", wants);
    return true;
  }
  CURLU *url = transfer_url(curl);
  char *host = url_part(url, CURLUPART_HOST, 0);
  char *port = url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT);
  curl_url_cleanup(url);
  char after[CURL_ERROR_SIZE + 64]; /* the host gives way, its port stays */
  snprintf(after, sizeof after, ":%.20s: %ld%s", port ? port : "?", proxy_code, wants);
  compose_with_name(text, size, "The proxy refused the tunnel to ", host ? host : "?", after);
  curl_free(host);
  curl_free(port);
  return true;
}

bool explain_cut_short(const download_target *target, char *text, size_t size) {
  CURL *curl = target->curl;
  curl_off_t announced = -1, arrived = 0;
  if (is_http(curl) ||
      curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) != CURLE_OK ||
      curl_easy_getinfo(curl, CURLINFO_SIZE_DOWNLOAD_T, &arrived) != CURLE_OK ||
      announced < 0 || arrived >= announced)
    return false;
  if (curl_strequal(scheme_of(curl), "FILE")) {
    char *source = nullptr;
    file_source_path(target->url, &source);
    bool unchanged = source && file_size_at(source) == static_cast<long long>(announced);
    curl_free(source);
    if (unchanged) /* all it held: its size on disk says more than it has */
      return false;
  }
  snprintf(text, size, "%s: %" PRId64 " of the %" PRId64 " bytes announced arrived",
           curl_easy_strerror(CURLE_PARTIAL_FILE), static_cast<int64_t>(arrived),
           static_cast<int64_t>(announced));
  return true;
}

CURLcode explain_refused_source(const file_refusal *refusal, char *text, size_t size) {
  char before[CURL_ERROR_SIZE], subject[3 * sizeof refusal->path], after[CURL_ERROR_SIZE];
  snprintf(before, sizeof before, "%s: ", curl_easy_strerror(CURLE_REMOTE_ACCESS_DENIED));
  /* the path as data gave it, but no control byte */
  escape_bytes(refusal->path[0] ? refusal->path : refusal->host, subject, sizeof subject, 0x20,
               0xFF);
  if (refusal->place == SOURCE_DEVICE) {
    snprintf(after, sizeof after, ": a device path, which a file:// URL never opens; "
             "the local file was left as it was");
  } else {
    char host[3 * sizeof refusal->host];
    escape_bytes(refusal->host, host, sizeof host, 0x21, 0xFF);
    size_t shown = strlen(host);
    const char *cut = "";
    if (shown > 64) { /* the reason stays whole: the path gives way, and a long host */
      shown = escaped_cut(host, 61);
      cut = "...";
    }
    snprintf(after, sizeof after, ": a share on host %.*s%s, opened only for a host that "
             FILE_HOSTS_VARIABLE " names; the local file was left as it was",
             static_cast<int>(shown), host, cut);
  }
  compose_with_name(text, size, before, subject, after);
  return CURLE_REMOTE_ACCESS_DENIED;
}

void name_write_failure(const download_target *target, char *error_text) {
  char reason[CURL_ERROR_SIZE], before[CURL_ERROR_SIZE + 2], after[CURL_ERROR_SIZE + 2];
  describe_file_error(target->error, reason, sizeof reason);
  if (!reason[0])
    return;
  /* libcurl 8 ends its text with what it passed the write callback and
  ** what came back (", passed N returned M"): the file and the reason say
  ** what went wrong. */
  char *callback_detail = strstr(error_text, ", passed ");
  if (callback_detail)
    *callback_detail = '\0';
  snprintf(before, sizeof before, "%s: ",
           error_text[0] ? error_text : curl_easy_strerror(CURLE_WRITE_ERROR));
  snprintf(after, sizeof after, ": %s", reason);
  compose_with_name(error_text, CURL_ERROR_SIZE, before, target->path, after);
}

/* The quote in libcurl's text that opens a quotation: the first at its
** start or after a blank. An apostrophe inside a word ("Couldn't connect
** to server", "Couldn't open file NAME") opens none. */
static const char *opening_quote(const char *text) {
  for (const char *at = strchr(text, '\''); at; at = strchr(at + 1, '\''))
    if (at == text || at[-1] == ' ')
      return at;
  return nullptr;
}

void clean_library_text(char *text) {
  char masked[CURL_ERROR_SIZE + 3];
  snprintf(masked, sizeof masked, "%s", text);
  const char *open = opening_quote(text);
  if (open) {
    const char *quoted = open + 1, *close = strrchr(quoted, '\'');
    size_t length = strlen(text), before = static_cast<size_t>(quoted - text);
    /* libcurl cuts its text to fit its buffer. A text that fills it may
    ** have lost the quote's end, and the rest of the user information
    ** with it (a password of a few hundred bytes), and a quote or an "@"
    ** still there may be one inside the password: there, all of the
    ** quoted URL from its authority on is masked. */
    bool whole = close && length < CURL_ERROR_SIZE - 1;
    size_t span = whole ? static_cast<size_t>(close - quoted) : length - before;
    size_t start = 0, end = 0;
    if (whole && find_user_info(quoted, span, &start, &end))
      snprintf(masked, sizeof masked, "%.*s***%s", static_cast<int>(before + start), text,
               quoted + end);
    else if (!whole)
      snprintf(masked, sizeof masked, "%.*s***",
               static_cast<int>(before + authority_offset(quoted, span)), text);
  }
  escape_bytes(masked, text, CURL_ERROR_SIZE, 0x20, 0x7E);
}

void compose_status(char *status, size_t status_size, const download_target *target,
                    CURLcode result, const char *error_text) {
  if (result != CURLE_OK)
    snprintf(status, status_size, "%s " STATUS_ERROR_TAIL,
             error_text[0] ? error_text : curl_easy_strerror(result),
             static_cast<int>(result));
  else
    snprintf(status, status_size, "Successfully downloaded %" PRId64 " bytes",
             static_cast<int64_t>(target->position));
}
