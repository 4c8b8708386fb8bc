/*
** user_info.cpp: where the user information of a URL stands in its text,
** so that it can be masked where the URL is shown (user_info.h).
*/
#include "user_info.h"

#include <curl/curl.h>
#include <stdlib.h>
#include <string.h>

/* True for a byte of a scheme: an ASCII letter or digit, "+", "-" or ".",
** whatever the locale says of other bytes. */
static bool scheme_byte(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '+' || c == '-' || c == '.';
}

/* As libcurl's parse with a guessed scheme finds it: after "SCHEME:" and
** its slashes where a slash follows the colon (without the slash, "user:"
** is no scheme but the user); else at the start, after any slashes there. */
size_t authority_offset(const char *url, size_t length) {
  size_t scheme = 0;
  while (scheme < length && scheme_byte(url[scheme]))
    scheme += 1;
  size_t at = scheme > 0 && scheme + 1 < length && url[scheme] == ':' && url[scheme + 1] == '/'
                  ? scheme + 1
                  : 0;
  while (at < length && url[at] == '/')
    at += 1;
  return at;
}

/* True when libcurl parses the text `url` as it parses a proxy variable. */
static bool libcurl_parses(const char *url) {
  CURLU *parsed = curl_url();
  bool parses = parsed && curl_url_set(parsed, CURLUPART_URL, url,
                                       CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  curl_url_cleanup(parsed);
  return parses;
}

bool find_user_info(const char *url, size_t length, size_t *start, size_t *end) {
  char *text = static_cast<char *>(malloc(length + 1));
  if (!text)
    return false;
  memcpy(text, url, length);
  text[length] = '\0';
  *start = authority_offset(text, length);
  const char *at = nullptr;
  if (libcurl_parses(text)) { /* libcurl's login ends at the authority's first "@" */
    at = static_cast<const char *>(memchr(text + *start, '@', strcspn(text + *start, "/?#")));
  } else {
    for (size_t i = length; i > *start && !at; --i)
      if (text[i - 1] == '@')
        at = text + i - 1;
  }
  if (at)
    *end = static_cast<size_t>(at - text);
  free(text);
  return at != nullptr;
}
