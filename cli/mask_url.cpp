// mask_url.cpp: the password of a URL, wherever om-host prints the URL.
//
// libcurl's own URL parser says which password it would send, and where it
// stands: of the places where the password's text appears, it is the one
// that, given another text, makes libcurl's parse see that other password
// and nothing else changed. So every form libcurl takes credentials from
// is covered (http://u:p@host/, http:/u:p@host/, u:p@host//path), with no
// second parser of ours to disagree with it. The password is replaced by
// "***" there, in the URL as given and as libcurl rebuilds it (the form its
// messages use); the rest of a text, libcurl's own words among them, is
// left as it is. libcurl sends nothing for a text it cannot parse; of such
// a text that holds an "@" after where a host would start (//u:p@host/,
// say), all before its last "@" is replaced, as the module masks it.
#include <algorithm>
#include <array>
#include <optional>

#include <curl/curl.h>

#include "../download/user_info.h"
#include "om_host.h"

namespace {

// `url` with its whole user part replaced, where libcurl cannot parse it:
// the module's rule (download/user_info.cpp), which masks the same in the
// proxy URLs that libcurl's messages quote.
std::string without_user_part(const std::string &url) {
  size_t start, at;
  if (!find_user_info(url.data(), url.size(), &start, &at)) return url;
  return url.substr(0, start) + "***" + url.substr(at);
}

// What libcurl's parse of a URL says (the way it parses a transfer's URL):
// the URL as it rebuilds it, then each part, the password last.
const CURLUPart PARTS[] = {CURLUPART_URL,  CURLUPART_SCHEME, CURLUPART_USER,
                           CURLUPART_OPTIONS, CURLUPART_HOST, CURLUPART_PORT,
                           CURLUPART_PATH, CURLUPART_QUERY,  CURLUPART_FRAGMENT,
                           CURLUPART_PASSWORD};
using url_parts = std::array<std::optional<std::string>, sizeof PARTS / sizeof PARTS[0]>;

// libcurl's parse of `url`; nothing when it cannot parse it.
std::optional<url_parts> parse(const std::string &url) {
  std::optional<url_parts> parts;
  CURLU *parsed = curl_url();
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    parts.emplace();
    for (size_t i = 0; i < parts->size(); ++i) {
      char *text = nullptr;
      if (curl_url_get(parsed, PARTS[i], &text, 0) == CURLUE_OK) (*parts)[i] = text;
      curl_free(text);
    }
  }
  curl_url_cleanup(parsed);
  return parts;
}

// `url`, whose parse is `parts`, with its password replaced by "***" where
// libcurl's parse finds it; every appearance of the password's text, should
// no single one prove to be it (were libcurl to keep a password otherwise
// than it stands in the text).
std::string with_password_masked(const std::string &url, const url_parts &parts) {
  const std::optional<std::string> &password = parts.back();
  if (!password || password->empty()) return url;
  const std::string other = "Zq7other7qZ";  // a password, in any URL
  for (size_t at = url.find(*password); at != std::string::npos; at = url.find(*password, at + 1)) {
    std::string tried = url;
    tried.replace(at, password->size(), other);
    std::optional<url_parts> seen = parse(tried);
    if (!seen || seen->back() != other) continue;
    if (std::equal(parts.begin() + 1, parts.end() - 1, seen->begin() + 1))
      return tried.replace(at, other.size(), "***");
  }
  std::string result = url;
  for (size_t at = result.find(*password); at != std::string::npos;
       at = result.find(*password, at + 3))
    result.replace(at, password->size(), "***");
  return result;
}

void replace_all(std::string *text, const std::string &from, const std::string &to) {
  if (from.empty() || from == to) return;
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

}  // namespace

size_t scheme_length(const std::string &text) {
  size_t length = 0;
  for (char c : text) {
    bool ascii_alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!ascii_alnum && c != '+' && c != '.' && c != '-') break;
    ++length;
  }
  return length < text.size() && text[length] == ':' ? length : 0;
}

masker masker_for(const std::string &url) {
  masker m = {url, without_user_part(url), "", ""};
  std::optional<url_parts> parts = parse(url);
  if (!parts) return m;
  m.masked_url = with_password_masked(url, *parts);
  m.rebuilt = parts->front().value_or("");
  std::optional<url_parts> rebuilt_parts = parse(m.rebuilt);
  m.masked_rebuilt = rebuilt_parts ? with_password_masked(m.rebuilt, *rebuilt_parts)
                                   : without_user_part(m.rebuilt);
  return m;
}

std::string mask_url(const std::string &url) { return masker_for(url).masked_url; }

std::string masked(const std::string &text, const masker &url) {
  std::string result = text;
  replace_all(&result, url.url, url.masked_url);
  replace_all(&result, url.rebuilt, url.masked_rebuilt);
  return result;
}
