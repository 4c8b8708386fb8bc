// mask_url.cpp: the password of a URL, wherever om-host prints the URL.
//
// libcurl's own URL parser finds the password it would send, so every form
// it takes credentials from is covered (http://u:p@host/, http:/u:p@host/,
// u:p@host/). The password is replaced by "***" where it stands in the URL,
// in the URL as given and as libcurl rebuilds it (the form its messages
// use); the rest of a text, libcurl's own words among them, is left as it
// is. Of a URL that libcurl cannot parse, and of a parsed one whose
// password cannot be found where it should stand, all of the user part
// (up to the authority's last "@") is replaced, when it holds a ":".
#include <string.h>

#include <algorithm>

#include <curl/curl.h>

#include "om_host.h"

namespace {

// Where the authority of `url` starts: after "//" when that comes before
// any other "/", else after a leading "SCHEME:" or "SCHEME:/", else at 0.
size_t authority_start(const std::string &url) {
  size_t slashes = url.find("//");
  if (slashes != std::string::npos && url.find('/') == slashes) return slashes + 2;
  size_t colon = url.find(':');
  if (colon != std::string::npos && colon > 0) {
    bool scheme = strspn(url.c_str(),
                         "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-") == colon;
    if (scheme && colon + 1 < url.size() && url[colon + 1] == '/') return colon + 2;
  }
  return 0;
}

// The authority's user part of `url`: [start, at), `at` its last "@"
// before the path. False when there is none, or none with a password.
bool user_part(const std::string &url, size_t *start, size_t *at) {
  *start = authority_start(url);
  size_t end = std::min(url.find_first_of("/?#", *start), url.size());
  if (end <= *start) return false;
  *at = url.rfind('@', end - 1);
  if (*at == std::string::npos || *at < *start) return false;
  return url.find(':', *start) < *at;
}

// `url` with its whole user part replaced, when it has a password.
std::string without_user_part(const std::string &url) {
  size_t start, at;
  if (!user_part(url, &start, &at)) return url;
  return url.substr(0, start) + "***" + url.substr(at);
}

// `url` with `password` replaced where it stands, at the end of the user
// part; the whole user part when it is not found there.
std::string with_password_masked(const std::string &url, const std::string &password) {
  size_t start, at;
  if (password.empty() || !user_part(url, &start, &at)) return url;
  const std::string stands = ":" + password;  // just before the "@"
  if (at >= start + stands.size() && url.compare(at - stands.size(), stands.size(), stands) == 0)
    return url.substr(0, at - password.size()) + "***" + url.substr(at);
  return without_user_part(url);
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
  if (from.empty() || from == to) return;
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

}  // namespace

masker masker_for(const std::string &url) {
  masker m = {url, without_user_part(url), "", ""};
  CURLU *parsed = curl_url();
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *password = nullptr, *rebuilt = nullptr;
    std::string raw;
    if (curl_url_get(parsed, CURLUPART_PASSWORD, &password, 0) == CURLUE_OK) raw = password;
    if (curl_url_get(parsed, CURLUPART_URL, &rebuilt, 0) == CURLUE_OK) m.rebuilt = rebuilt;
    curl_free(password);
    curl_free(rebuilt);
    m.masked_url = raw.empty() ? url : with_password_masked(url, raw);
    m.masked_rebuilt = with_password_masked(m.rebuilt, raw);
  }
  curl_url_cleanup(parsed);
  return m;
}

std::string mask_url(const std::string &url) { return masker_for(url).masked_url; }

std::string masked(const std::string &text, const masker &url) {
  std::string result = text;
  replace_all(&result, url.url, url.masked_url);
  replace_all(&result, url.rebuilt, url.masked_rebuilt);
  return result;
}
