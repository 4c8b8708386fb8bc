// om-host: a command-line host for the geturl module. It loads the module
// at run time as the real host does, makes one object with the parameters
// given on the command line, calls geturl on it, and prints the outcome.
//
//   om-host [options] NAME=VALUE ...     om-host [options] URL
//
// Exit status: 0 the download succeeded, 1 the module reported a failed
// transfer, 2 a usage error or no "URL", 3 the module could not be loaded.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

#include <string>
#include <vector>

#include "progress_bar.h"
#include "standin.h"

#ifndef OM_HOST_VERSION
#define OM_HOST_VERSION "unknown"
#endif

namespace {

enum exit_code { SUCCEEDED = 0, FAILED = 1, USAGE = 2, NO_MODULE = 3 };

const char USAGE_TEXT[] =
    "usage: om-host [options] NAME=VALUE ...   (or a bare URL)\n"
    "Downloads through the geturl module with one object whose parameters\n"
    "are URL, LocalFile, captured (an integer), OutputFile and status.\n"
    "options:\n"
    "  --module PATH  the module to load (default: geturl beside om-host)\n"
    "  --flags N      the flags word passed to geturl (default 8)\n"
    "  --json         print the outcome as one JSON object\n"
    "  --quiet        no progress bar\n"
    "  --help, --version\n";

const char *const PARAMETERS[] = {"URL", "LocalFile", "captured", "OutputFile",
                                  "status"};

// One NAME=VALUE from the command line; "captured" is an integer.
struct parameter_arg {
  std::string name, text;
  bool is_int;
  int32_t number;
};

struct options {
  std::string module;
  int32_t flags = 8;
  bool json = false;
  bool quiet = false;
  std::vector<parameter_arg> parameters;
};

using geturl_function = int32_t (*)(object_id, int32_t);

bool parse_int32(const std::string &text, int32_t *value) {
  errno = 0;
  char *end = nullptr;
  long long parsed = strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || parsed < INT32_MIN || parsed > INT32_MAX)
    return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

bool is_bare_url(const std::string &arg) {
  size_t scheme = arg.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  for (size_t i = 0; i < scheme; ++i)
    if (!isalnum(static_cast<unsigned char>(arg[i])) && !strchr("+.-", arg[i]))
      return false;
  return true;
}

bool known_parameter(const std::string &name) {
  for (const char *known : PARAMETERS)
    if (name == known) return true;
  return false;
}

// Fills `opts` from the command line; on a usage error returns the message.
std::string parse(int argc, char **argv, options *opts, bool *done) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help") {
      fputs(USAGE_TEXT, stdout);
      *done = true;
      return "";
    }
    if (arg == "--version") {
      printf("om-host %s\n", OM_HOST_VERSION);
      *done = true;
      return "";
    }
    if (arg == "--json") { opts->json = true; continue; }
    if (arg == "--quiet") { opts->quiet = true; continue; }
    if (arg == "--module" || arg == "--flags") {
      if (i + 1 == argc) return arg + " needs a value";
      std::string value = argv[++i];
      if (arg == "--module") opts->module = value;
      else if (!parse_int32(value, &opts->flags))
        return "--flags needs an integer: " + value;
      continue;
    }
    if (arg.rfind("--", 0) == 0) return "unknown option: " + arg;
    if (is_bare_url(arg)) {
      opts->parameters.push_back({"URL", arg, false, 0});
      continue;
    }
    size_t eq = arg.find('=');
    if (eq == std::string::npos) return "not NAME=VALUE: " + arg;
    std::string name = arg.substr(0, eq), value = arg.substr(eq + 1);
    if (!known_parameter(name)) return "unknown parameter: " + arg;
    parameter_arg parameter = {name, value, name == "captured", 0};
    if (parameter.is_int && !parse_int32(value, &parameter.number))
      return "captured needs an integer: " + arg;
    opts->parameters.push_back(parameter);
  }
  return "";
}

// The module file beside this executable.
std::string default_module() {
#ifdef _WIN32
  char self[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  std::string path(self, length);
  return path.substr(0, path.find_last_of("\\/") + 1) + "geturl.dll";
#else
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  std::string path(self, length > 0 ? static_cast<size_t>(length) : 0);
  return path.substr(0, path.find_last_of('/') + 1) + "geturl.so";
#endif
}

// Loads the module and finds geturl, or says why not in `error`.
geturl_function load(const std::string &file, std::string *error) {
#ifdef _WIN32
  HMODULE module = LoadLibraryA(file.c_str());
  if (!module) {
    char text[512] = "";
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                   nullptr, GetLastError(), 0, text, sizeof text, nullptr);
    *error = file + ": " + text;
    return nullptr;
  }
  void *entry = reinterpret_cast<void *>(GetProcAddress(module, "geturl"));
  if (!entry) *error = file + ": no geturl export";
#else
  void *module = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) {
    *error = dlerror();
    return nullptr;
  }
  void *entry = dlsym(module, "geturl");
  if (!entry) *error = dlerror();
#endif
  return reinterpret_cast<geturl_function>(entry);
}

// `text` with the password of every URL in it replaced by "***".
std::string masked(std::string text) {
  for (size_t scheme = text.find("://"); scheme != std::string::npos;
       scheme = text.find("://", scheme + 3)) {
    size_t start = scheme + 3;
    size_t end = text.find_first_of("/?# \t", start);
    if (end == std::string::npos) end = text.size();
    size_t at = text.rfind('@', end - 1);
    if (at == std::string::npos || at < start || end == start) continue;
    size_t colon = text.find(':', start);
    if (colon != std::string::npos && colon < at)
      text.replace(colon + 1, at - colon - 1, "***");
  }
  return text;
}

std::string json_string(const std::string &text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04x", c);
      out += escape;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

void print_outcome(object_id object, const options &opts, int32_t result,
                   const progress_bar &bar) {
  std::vector<std::string> fields;
  for (const char *name : PARAMETERS) {
    const char *text = nullptr;
    int32_t number = 0;
    std::string value;
    if (standin_get_string(object, name, &text))
      value = opts.json ? json_string(masked(text)) : masked(text);
    else if (standin_get_int(object, name, &number))
      value = std::to_string(number);
    else if (opts.json)
      value = "null";
    else
      continue;
    if (opts.json)
      fields.push_back(json_string(name) + ": " + value);
    else
      printf("%-11s %s\n", (std::string(name) + ":").c_str(), value.c_str());
  }
  if (opts.json) {
    printf("{");
    for (const std::string &field : fields) printf("%s, ", field.c_str());
    printf("\"result\": %d, \"progress\": {\"reports\": %d, \"last\": %s}}\n",
           static_cast<int>(result), bar.reports,
           bar.reports ? std::to_string(bar.last_percent).c_str() : "null");
  } else {
    printf("%-11s %d report%s%s\n", "progress:", bar.reports,
           bar.reports == 1 ? "" : "s",
           bar.reports ? (", last " + std::to_string(bar.last_percent) + "%").c_str()
                       : " (size unknown)");
  }
}

}  // namespace

int main(int argc, char **argv) {
  options opts;
  bool done = false;
  std::string problem = parse(argc, argv, &opts, &done);
  if (done) return SUCCEEDED;
  if (!problem.empty()) {
    fprintf(stderr, "om-host: %s (see om-host --help)\n", masked(problem).c_str());
    return USAGE;
  }

  std::string error;
  std::string file = opts.module.empty() ? default_module() : opts.module;
  geturl_function geturl = load(file, &error);
  if (!geturl) {
    fprintf(stderr, "om-host: cannot load the module: %s\n", error.c_str());
    return NO_MODULE;
  }

  standin_keep_call_log(0);  // memory stays flat however many reports come
  object_id object = standin_new_object();
  for (const parameter_arg &parameter : opts.parameters) {
    if (parameter.is_int)
      standin_set_int(object, parameter.name.c_str(), parameter.number);
    else
      standin_set_string(object, parameter.name.c_str(), parameter.text.c_str());
  }

  bool terminal = !opts.quiet && isatty(fileno(stderr));
  progress_bar bar = progress_start(terminal ? stderr : nullptr);
  standin_on_status_check(progress_report, &bar);
  int32_t result = geturl(object, opts.flags);
  standin_on_status_check(nullptr, nullptr);
  progress_finish(&bar);

  print_outcome(object, opts, result, bar);
  if (result == 0) {
    fprintf(stderr, "om-host: geturl found no URL (give URL=...)\n");
    return USAGE;
  }
  // The module writes "captured" after a successful download only.
  return standin_write_count(object, "captured") > 0 ? SUCCEEDED : FAILED;
}
