// print_outcome.cpp: the object as the module left it, on stdout: a line
// a parameter, or with --json one JSON object (UTF-8) in a fixed key
// order. A URL and the texts that may carry it are masked; "LocalFile"
// and "OutputFile" are paths and printed as they are.
#include <errno.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <nlohmann/json.hpp>

#include "om_host.h"

namespace {

// A text as UTF-8. On Windows the program's texts are in the ANSI code
// page: UTF-8 where the manifest took effect (Windows 10 1903 and later),
// else the legacy one, converted here.
std::string utf8(const std::string &text) {
#ifdef _WIN32
  if (GetACP() != CP_UTF8 && !text.empty()) {
    int wide_length = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), &wide[0], wide_length);
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    std::string converted(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, &converted[0], length, nullptr, nullptr);
    return converted;
  }
#endif
  return text;
}

// libcurl's result code as "status" ends with it, "(error: N)", 0 for a
// success, null when there is no status to read it from.
nlohmann::json result_code(object_id object) {
  const char *status = nullptr;
  if (!standin_get_string(object, "status", &status)) return nullptr;
  const char *mark = strrchr(status, '(');
  int code = 0;
  char end = 0;
  if (mark && sscanf(mark, "(error: %d%c", &code, &end) == 2 && end == ')' &&
      mark[strcspn(mark, ")") + 1] == '\0')
    return code;
  return 0;
}

}  // namespace

void print_outcome(object_id object, const options &opts, int32_t result,
                   bool succeeded, const progress_bar &bar, const masker &url) {
  nlohmann::ordered_json json;
  for (const char *name : PARAMETERS) {
    const char *text = nullptr;
    int32_t number = 0;
    std::string value;
    bool is_path = !strcmp(name, "LocalFile") || !strcmp(name, "OutputFile");
    if (standin_get_string(object, name, &text)) {
      value = is_path ? text : !strcmp(name, "URL") ? url.masked_url : masked(text, url);
      json[name] = utf8(value);
    } else if (standin_get_int(object, name, &number)) {
      value = std::to_string(number);
      json[name] = number;
    } else {
      json[name] = nullptr;
      continue;
    }
    if (!opts.json) printf("%-11s %s\n", (std::string(name) + ":").c_str(), value.c_str());
  }
  if (opts.json) {
    json["result"] = result;
    json["code"] = result_code(object);
    json["progress"] = {{"reports", bar.reports},
                        {"last", bar.reports ? nlohmann::json(bar.last_percent) : nullptr}};
    // Bytes that are not UTF-8 (a Linux file name may hold any) become U+FFFD.
    puts(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else if (bar.reports) {
    printf("%-11s %d report%s, last %d%%\n", "progress:", bar.reports,
           bar.reports == 1 ? "" : "s", static_cast<int>(bar.last_percent));
  } else {
    // The module reports nothing of a size not announced, nor of a size of 0.
    printf("%-11s 0 reports%s\n", "progress:", succeeded ? " (no size announced, or 0)" : "");
  }
}

bool flushed(const char *what) {
  if (fflush(stdout) == 0 && !ferror(stdout)) return true;
  fprintf(stderr, "om-host: %s could not be written: %s\n", what, strerror(errno));
  return false;
}
