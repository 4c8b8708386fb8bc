// om-host: a command-line host for the geturl module. It loads the module
// at run time as the real host does, makes one object with the parameters
// given on the command line, calls geturl on it, and prints the outcome.
//
//   om-host [options] [--] NAME=VALUE ...     om-host [options] URL
//
// Exit status: 0 the download succeeded, 1 the module reported a failed
// transfer, 2 a usage error, 3 the module could not be loaded, 4 the outcome
// could not be written to standard output, 128+N interrupted by signal N
// (130 for Ctrl-C).
#include <curl/curl.h>  // first: on Windows it brings winsock2.h before windows.h
#include <errno.h>
#include <getopt.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include <nlohmann/json.hpp>

#include <algorithm>
#include <string>
#include <vector>

#include "progress_bar.h"
#include "standin.h"

#ifndef OM_HOST_VERSION
#define OM_HOST_VERSION "unknown"
#endif

namespace {

enum exit_code { SUCCEEDED = 0, FAILED = 1, USAGE = 2, NO_MODULE = 3, NOT_WRITTEN = 4 };

const char USAGE_TEXT[] =
    "usage: om-host [options] [--] NAME=VALUE ...   (or a bare URL)\n"
    "Downloads through the geturl module with one object whose parameters\n"
    "are URL, LocalFile, captured (an integer), OutputFile and status.\n"
    "options:\n"
    "  --module PATH  the module to load (default: geturl beside om-host)\n"
    "  --flags N      the flags word passed to geturl (default 8)\n"
    "  --json         print the outcome as one JSON object\n"
    "  --quiet        no progress bar\n"
    "  -h, --help     this text\n"
    "  -V, --version  om-host's version and libcurl's\n";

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

void replace_all(std::string *text, const std::string &from, const std::string &to) {
  if (from.empty()) return;
  for (size_t at = text->find(from); at != std::string::npos;
       at = text->find(from, at + to.size()))
    text->replace(at, from.size(), to);
}

// The password libcurl would send for `url`, as it stands in the text and
// decoded, found by libcurl's own parser. False when it cannot parse `url`.
bool url_password(const std::string &url, std::string *raw, std::string *decoded) {
  CURLU *parsed = curl_url();
  bool ok = parsed && curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                                   CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK;
  for (std::string *password : {raw, decoded}) {
    char *part = nullptr;
    unsigned int flags = password == decoded ? CURLU_URLDECODE : 0;
    if (ok && curl_url_get(parsed, CURLUPART_PASSWORD, &part, flags) == CURLUE_OK)
      *password = part;
    curl_free(part);
  }
  curl_url_cleanup(parsed);
  return ok;
}

// What om-host prints of one URL and of the texts that may carry it, with
// the password libcurl would send replaced by "***".
struct masker {
  std::string url, masked_url;   // the URL as given, and as printed
  std::string raw, decoded;      // its password, empty for none
};

// `url` with all of its authority up to the last "@" replaced by "***".
std::string without_user_part(const std::string &url) {
  size_t scheme = url.find("://");
  size_t start = scheme == std::string::npos ? 0 : scheme + 3;
  size_t end = std::min(url.find_first_of("/?#", start), url.size());
  size_t at = end > start ? url.rfind('@', end - 1) : std::string::npos;
  if (at == std::string::npos || at < start) return url;
  return url.substr(0, start) + "***" + url.substr(at);
}

masker masker_for(const std::string &url) {
  masker m = {url, url, "", ""};
  if (!url_password(url, &m.raw, &m.decoded)) {
    m.masked_url = without_user_part(url);  // libcurl cannot parse it
  } else if (!m.raw.empty()) {
    // In the URL itself only the password of the user part is replaced.
    size_t at = url.find(":" + m.raw + "@");
    if (at != std::string::npos)
      m.masked_url.replace(at + 1, m.raw.size(), "***");
    else
      m.masked_url = without_user_part(url);
  }
  return m;
}

// `text` (a status, an error message) with the URL and the password masked.
std::string masked(std::string text, const masker &m) {
  replace_all(&text, m.url, m.masked_url);
  replace_all(&text, m.raw, "***");
  replace_all(&text, m.decoded, "***");
  return text;
}

// A command-line argument for an error message: a URL in it is masked.
std::string masked_arg(const std::string &arg) {
  size_t eq = arg.find('=');
  std::string value = eq == std::string::npos ? arg : arg.substr(eq + 1);
  return masked(arg, masker_for(value));
}

// Fills `opts` from the command line; on a usage error returns the message.
std::string parse(int argc, char **argv, options *opts, bool *done) {
  static const option LONG_OPTIONS[] = {
      {"help", no_argument, nullptr, 'h'},   {"version", no_argument, nullptr, 'V'},
      {"json", no_argument, nullptr, 'j'},   {"quiet", no_argument, nullptr, 'q'},
      {"module", required_argument, nullptr, 'm'},
      {"flags", required_argument, nullptr, 'f'},
      {nullptr, 0, nullptr, 0}};
  opterr = 0;  // the messages below name the argument, masked
  int option;
  while ((option = getopt_long(argc, argv, ":hV", LONG_OPTIONS, nullptr)) != -1) {
    std::string arg = argv[optind - 1];
    switch (option) {
      case 'h':
        fputs(USAGE_TEXT, stdout);
        *done = true;
        return "";
      case 'V':
        printf("om-host %s\n%s\n", OM_HOST_VERSION, curl_version());
        *done = true;
        return "";
      case 'j': opts->json = true; break;
      case 'q': opts->quiet = true; break;
      case 'm':
        opts->module = optarg;
        if (opts->module.empty()) return "--module needs a path";
        break;
      case 'f':
        if (!parse_int32(optarg, &opts->flags))
          return "--flags needs an integer: " + masked_arg(optarg);
        break;
      case ':': return masked_arg(arg) + " needs a value";
      default: return "unknown option: " + masked_arg(arg);
    }
  }
  for (int i = optind; i < argc; ++i) {
    std::string arg = argv[i];
    parameter_arg parameter = {"URL", arg, false, 0};
    if (!is_bare_url(arg)) {
      size_t eq = arg.find('=');
      if (eq == std::string::npos) return "not NAME=VALUE: " + masked_arg(arg);
      parameter.name = arg.substr(0, eq);
      parameter.text = arg.substr(eq + 1);
      if (!known_parameter(parameter.name)) return "unknown parameter: " + masked_arg(arg);
      parameter.is_int = parameter.name == "captured";
      if (parameter.is_int && !parse_int32(parameter.text, &parameter.number))
        return "captured needs an integer: " + masked_arg(arg);
    }
    for (const parameter_arg &earlier : opts->parameters)
      if (earlier.name == parameter.name)
        return parameter.name + " given twice: " + masked_arg(arg);
    opts->parameters.push_back(parameter);
  }
  for (const parameter_arg &parameter : opts->parameters)
    if (parameter.name == "URL") return "";
  return "no URL given (give URL=... or a bare URL)";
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

// What an interrupt prints, composed before the download starts: the
// signal handler may only write it.
char interrupt_text[1024];
size_t interrupt_length = 0;
progress_bar *interrupted_bar = nullptr;

void on_interrupt(int signal_number) {
  if (interrupted_bar) progress_erase_now(interrupted_bar);
#ifdef _WIN32
  _write(2, interrupt_text, static_cast<unsigned>(interrupt_length));
#else
  ssize_t ignored = write(2, interrupt_text, interrupt_length);
  (void)ignored;
#endif
  _exit(128 + signal_number);
}

void catch_interrupts(const options &opts, progress_bar *bar) {
  std::string text = "om-host: download interrupted";
  for (const parameter_arg &parameter : opts.parameters)
    if (parameter.name == "LocalFile") text += "; " + parameter.text + " may hold part of it";
  text += "\n";
  interrupt_length = text.copy(interrupt_text, sizeof interrupt_text - 1);
  interrupted_bar = bar;
  // A signal the caller ignores (a job started with nohup, say) stays so.
  for (int signal_number : {SIGINT, SIGTERM})
    if (signal(signal_number, on_interrupt) == SIG_IGN) signal(signal_number, SIG_IGN);
}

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
      json[name] = value;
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
    json["progress"] = {{"reports", bar.reports},
                        {"last", bar.reports ? nlohmann::json(bar.last_percent) : nullptr}};
    // Bytes that are not UTF-8 (a Linux file name may hold any) become U+FFFD.
    puts(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).c_str());
  } else if (bar.reports) {
    printf("%-11s %d report%s, last %d%%\n", "progress:", bar.reports,
           bar.reports == 1 ? "" : "s", static_cast<int>(bar.last_percent));
  } else {
    printf("%-11s 0 reports%s\n", "progress:", succeeded ? " (size unknown)" : "");
  }
}

// Flushes stdout; false, with a message on stderr, when `what` could not
// all be written there.
bool flushed(const char *what) {
  if (fflush(stdout) == 0 && !ferror(stdout)) return true;
  fprintf(stderr, "om-host: %s could not be written: %s\n", what, strerror(errno));
  return false;
}

}  // namespace

int main(int argc, char **argv) {
  options opts;
  bool done = false;
  std::string problem = parse(argc, argv, &opts, &done);
  if (!problem.empty()) {
    fprintf(stderr, "om-host: %s (see om-host --help)\n", problem.c_str());
    return USAGE;
  }
  if (done) return flushed("the text") ? SUCCEEDED : NOT_WRITTEN;

  char error[1024] = "";
  std::string file = opts.module.empty() ? default_module() : opts.module;
  geturl_entry geturl = standin_load_module(file.c_str(), error, sizeof error);
  if (!geturl) {
    fprintf(stderr, "om-host: cannot load the module: %s\n", error);
    return NO_MODULE;
  }

  standin_keep_call_log(0);  // memory stays flat however many reports come
  object_id object = standin_new_object();
  std::string url;
  for (const parameter_arg &parameter : opts.parameters) {
    if (parameter.is_int)
      standin_set_int(object, parameter.name.c_str(), parameter.number);
    else
      standin_set_string(object, parameter.name.c_str(), parameter.text.c_str());
    if (parameter.name == "URL") url = parameter.text;
  }

  bool terminal = !opts.quiet && isatty(fileno(stderr));
  progress_bar bar = progress_start(terminal ? stderr : nullptr);
  catch_interrupts(opts, &bar);
  standin_on_status_check(progress_report, &bar);
  int32_t result = geturl(object, opts.flags);
  standin_on_status_check(nullptr, nullptr);
  progress_finish(&bar);

  // The module writes "captured" after a successful download only.
  bool succeeded = standin_write_count(object, "captured") > 0;
  print_outcome(object, opts, result, succeeded, bar, masker_for(url));
  if (!flushed("the outcome")) return NOT_WRITTEN;
  if (result == 0) {
    fprintf(stderr, "om-host: geturl found no URL\n");
    return USAGE;
  }
  return succeeded ? SUCCEEDED : FAILED;
}
