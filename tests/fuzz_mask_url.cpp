// A libFuzzer target for om-host's URL masking. Whatever the text, libcurl,
// parsing what om-host prints of it as a transfer would parse it, finds no
// longer the password that the text held: neither in the URL as given nor
// in the URL as libcurl rebuilds it. libcurl's own parse is the judge.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include <curl/curl.h>

#include "om_host.h"

namespace {

std::optional<std::string> password_of(const std::string &url) {
  std::optional<std::string> password;
  CURLU *parsed = curl_url();
  char *text = nullptr;
  if (parsed &&
      curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
      curl_url_get(parsed, CURLUPART_PASSWORD, &text, 0) == CURLUE_OK)
    password = text;
  curl_free(text);
  curl_url_cleanup(parsed);
  return password;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::string url(reinterpret_cast<const char *>(data), size);
  if (url.find('\0') != std::string::npos) return 0;  // no command-line argument
  std::optional<std::string> password = password_of(url);
  if (!password || password->empty() || *password == "***") return 0;
  masker m = masker_for(url);
  for (const std::string *shown : {&m.masked_url, &m.masked_rebuilt}) {
    if (password_of(*shown) == password) {
      fprintf(stderr, "password '%s' of '%s' still in '%s'\n", password->c_str(), url.c_str(),
              shown->c_str());
      abort();
    }
  }
  return 0;
}
