// print_outcome.cpp: what om-host prints. The object as the module left
// it, on stdout (on stderr where the body goes to stdout): a line a
// parameter, or with --json one JSON object (UTF-8) in a fixed key order.
// A URL and the texts that may carry it are masked; "LocalFile" and
// "OutputFile" are paths and printed as they are, but for control
// characters: om-host prints none that it did not make itself, on stdout
// or in its messages on stderr, which all go through say().
#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

#include <nlohmann/json.hpp>

#include "../download/status_text.h"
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

// The UTF-8 encoding of a C1 control character (U+0080 to U+009F), which
// a terminal may obey as it obeys ESC: at text[at], in `text`.
bool c1_control_at(const std::string &text, size_t at) {
  return static_cast<unsigned char>(text[at]) == 0xC2 && at + 1 < text.size() &&
         static_cast<unsigned char>(text[at + 1]) >= 0x80 &&
         static_cast<unsigned char>(text[at + 1]) <= 0x9F;
}

// libcurl's result code as "status" ends with it, "(error: N)", 0 for a
// success, null when there is no status to read it from.
nlohmann::json result_code(object_id object) {
  const char *status = nullptr;
  if (!standin_get_string(object, "status", &status)) return nullptr;
  int code = 0;
  return status_error_code(status, &code) ? code : 0;
}

// The line of a message: what message_line and say write.
std::string message_line_of(const char *format, va_list args) {
  va_list again;
  va_copy(again, args);
  int length = vsnprintf(nullptr, 0, format, args);
  std::vector<char> text(length > 0 ? static_cast<size_t>(length) + 1 : 1, '\0');
  if (length > 0) vsnprintf(text.data(), text.size(), format, again);
  va_end(again);
  return "om-host: " + printable(text.data()) + "\n";
}

}  // namespace

std::string printable(const std::string &text) {
  bool utf8_text = true;  // the texts om-host prints are in the ANSI code page on Windows
#ifdef _WIN32
  utf8_text = GetACP() == CP_UTF8;
#endif
  static const char HEX[] = "0123456789ABCDEF";
  std::string shown;
  for (size_t at = 0; at < text.size(); ++at) {
    unsigned char byte = static_cast<unsigned char>(text[at]);
    size_t control = byte < 0x20 || byte == 0x7F ? 1 : utf8_text && c1_control_at(text, at) ? 2 : 0;
    if (!control) {
      shown += text[at];
      continue;
    }
    for (size_t k = 0; k < control; ++k, byte = static_cast<unsigned char>(text[at + k])) {
      shown += "\\x";
      shown += HEX[byte >> 4];
      shown += HEX[byte & 15];
    }
    at += control - 1;
  }
  return shown;
}

void print_outcome(FILE *out, object_id object, const options &opts, int32_t result,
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
    if (!opts.json) fprintf(out, "%-11s %s\n", (std::string(name) + ":").c_str(), printable(value).c_str());
  }
  if (opts.json) {
    json["result"] = result;
    json["code"] = result_code(object);
    json["progress"] = {{"reports", bar.reports},
                        {"last", bar.reports ? nlohmann::json(bar.last_percent) : nullptr}};
    // Bytes that are not UTF-8 (a Linux file name may hold any) become U+FFFD.
    // The C0 controls are escaped by the dump itself; DEL and the C1 ones,
    // which JSON lets stand, are escaped here too: only in a string can
    // they be, as the rest of the dump is ASCII.
    std::string dumped = json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::string text;
    for (size_t at = 0; at < dumped.size(); ++at) {
      unsigned char byte = static_cast<unsigned char>(dumped[at]);
      char escape[8];
      if (byte == 0x7F || c1_control_at(dumped, at)) {
        unsigned code = byte == 0x7F ? 0x7F : static_cast<unsigned char>(dumped[++at]);
        snprintf(escape, sizeof escape, "\\u%04x", code);
        text += escape;
      } else {
        text += dumped[at];
      }
    }
    fprintf(out, "%s\n", text.c_str());
  } else if (bar.reports) {
    fprintf(out, "%-11s %d report%s, last %d%%\n", "progress:", bar.reports,
           bar.reports == 1 ? "" : "s", static_cast<int>(bar.last_percent));
  } else {
    // The module reports nothing of a size not announced, nor of a size of 0.
    fprintf(out, "%-11s 0 reports%s\n", "progress:", succeeded ? " (no size announced, or 0)" : "");
  }
}

bool stream_written(FILE *out, const char *what) {
  if (fflush(out) == 0 && !ferror(out)) return true;
  say("%s could not be written: %s", what, strerror(errno));
  return false;
}

std::string message_line(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = message_line_of(format, args);
  va_end(args);
  return line;
}

void say(const char *format, ...) {
  va_list args;
  va_start(args, format);
  std::string line = message_line_of(format, args);
  va_end(args);
  fputs(line.c_str(), stderr);
}
