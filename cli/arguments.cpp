// arguments.cpp: om-host's command line, in getopt_long's conventions.
//
//   om-host [options] [--] NAME=VALUE ...     om-host [options] URL
//
// Each argument is classified once, here: an option, a bare URL, or
// NAME=VALUE. A usage error's message shows the argument as what it was
// classified as, a URL in it masked.
#include <errno.h>
#include <getopt.h>
#include <stdio.h>
#include <stdlib.h>

#include <curl/curl.h>

#include "om_host.h"

namespace {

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
    "  -V, --version  om-host's version, libcurl's and the module's\n"
    "exit status:\n"
    "  0           the download succeeded\n"
    "  1           the module reported a failed transfer (\"status\" says why)\n"
    "  2           a usage error, or the module found no URL on the object\n"
    "  3           the module could not be loaded\n"
    "  4           the outcome could not be written\n"
#ifdef _WIN32
    "  128+N       interrupted: 130 Ctrl-C, 149 Ctrl-Break, 129 the console closed\n"
    "  0xC0000135  om.dll is missing beside om-host.exe, or cannot be loaded\n"
    "              (cmd shows -1073741515)\n"
#else
    "  128+N       interrupted by signal N: 130 Ctrl-C, 143 SIGTERM, 129 SIGHUP\n"
#endif
    "proxies, only from the environment"
#ifdef _WIN32
    " (not Windows' proxy settings; names in any case)"
#endif
    ":\n"
    "  http_proxy   for http:// URLs, as http://HOST:PORT\n"
    "  HTTPS_PROXY  for https:// URLs (also https_proxy); FTP_PROXY for ftp://\n"
    "  ALL_PROXY    for every URL the others do not cover\n"
    "  NO_PROXY     the hosts reached directly, comma-separated\n"
    "  A password in one is percent-encoded: http://USER:p%40ss@HOST:PORT.\n"
    "not curl: -o FILE is LocalFile=FILE, -s is --quiet; redirects (-L) are\n"
    "not followed and certificates (-k) are always checked.\n";

// The long options' values lie above every character, so that the option
// that getopt_long refused (its optopt) tells a long one from a short one.
enum long_only {
  HELP = 256, VERSION, JSON, QUIET, MODULE, FLAGS,
  // curl's, answered with what to type here
  OUTPUT, REMOTE_NAME, LOCATION, INSECURE, SILENT
};
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, HELP},   {"version", no_argument, nullptr, VERSION},
    {"json", no_argument, nullptr, JSON},   {"quiet", no_argument, nullptr, QUIET},
    {"module", required_argument, nullptr, MODULE},
    {"flags", required_argument, nullptr, FLAGS},
    {"output", required_argument, nullptr, OUTPUT},
    {"remote-name", no_argument, nullptr, REMOTE_NAME},
    {"location", no_argument, nullptr, LOCATION},
    {"insecure", no_argument, nullptr, INSECURE},
    {"silent", no_argument, nullptr, SILENT},
    {nullptr, 0, nullptr, 0}};

// curl's options that a curl user types first: none is taken (the
// module's behaviour has no switch for any), each is answered with what
// holds here instead.
struct curl_habit {
  int short_option, long_option;
  const char *name_short, *name_long;
  const char *answer;  // "%s": the option's value, where it has one
};
const curl_habit CURL_HABITS[] = {
    {'o', OUTPUT, "-o", "--output", "om-host's is LocalFile=%s"},
    {'O', REMOTE_NAME, "-O", "--remote-name",
     "om-host's is LocalFile=NAME (without one the module makes a name, QZ_...)"},
    {'L', LOCATION, "-L", "--location",
     "om-host has none: redirects are not followed, and the status names the target"},
    {'k', INSECURE, "-k", "--insecure",
     "om-host has none: certificates are always checked against the system's store"},
    {'s', SILENT, "-s", "--silent", "om-host's is --quiet"},
};

// The answer to curl's option `option` (its value `value`, or null), or
// "" where `option` is none of them.
std::string curl_habit_answer(int option, const char *value) {
  for (const curl_habit &habit : CURL_HABITS) {
    if (option != habit.short_option && option != habit.long_option) continue;
    std::string answer = habit.answer;
    size_t at = answer.find("%s");
    if (at != std::string::npos) answer.replace(at, 2, value && *value ? value : "FILE");
    return std::string(option == habit.short_option ? habit.name_short : habit.name_long) +
           " is curl's option; " + answer;
  }
  return "";
}

bool parse_int32(const std::string &text, int32_t *value) {
  errno = 0;
  char *end = nullptr;
  long long parsed = strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end || errno || parsed < INT32_MIN || parsed > INT32_MAX)
    return false;
  *value = static_cast<int32_t>(parsed);
  return true;
}

// NAME=VALUE: a name of letters, digits and underscores before the first
// "="; any other argument is a bare URL ("127.0.0.1:8080/x?a=b" among
// them, whose scheme libcurl guesses), unless it names a scheme first.
bool is_bare_url(const std::string &arg) {
  size_t scheme = scheme_length(arg);
  if (scheme > 0 && arg.compare(scheme, 3, "://") == 0) return true;
  size_t eq = arg.find('=');
  if (eq == 0 || eq == std::string::npos) return true;
  for (size_t i = 0; i < eq; ++i) {
    char c = arg[i];
    bool word = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                c == '_';
    if (!word) return true;
  }
  return false;
}

bool known_parameter(const std::string &name) {
  for (const char *known : PARAMETERS)
    if (name == known) return true;
  return false;
}

// The parameter that `name` spells in other letter case ("localfile":
// "LocalFile"), or null.
const char *parameter_in_other_case(const std::string &name) {
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  for (const char *known : PARAMETERS) {
    std::string spelled = known;
    if (spelled.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < name.size() && same; ++i) same = lower(name[i]) == lower(spelled[i]);
    if (same) return known;
  }
  return nullptr;
}

// A parameter as a message shows it: a URL masked, a path as it is.
std::string shown(const parameter_arg &parameter, bool bare) {
  if (bare) return mask_url(parameter.text);
  bool path = parameter.name == "LocalFile" || parameter.name == "OutputFile";
  return parameter.name + "=" + (path ? parameter.text : mask_url(parameter.text));
}

// The message for the option that getopt_long refused, `refused` its
// optopt: a short option by its letter (the argument it stands in may
// still be an earlier one: a URL, say); a long one given a value it takes
// none of, or none where it needs one (getopt_long implementations report
// either as the other); an unknown long one, the argument it is in.
std::string refused_option(int refused, const char *arg) {
  std::string habit = curl_habit_answer(refused, nullptr);  // -o or --output with no value
  if (!habit.empty()) return habit;
  if (refused > 0 && refused < HELP) return std::string("unknown option: -") + char(refused);
  for (const option *known = LONG_OPTIONS; known->name; ++known)
    if (refused == known->val)
      return std::string("--") + known->name +
             (known->has_arg == no_argument ? " takes no value" : " needs a value");
  // An unknown long option is named without its value, which may be
  // anything, curl's --user=NAME:PASSWORD among them.
  std::string given = arg;
  if (given.rfind("--", 0) == 0 && given.find('=') != std::string::npos)
    return "unknown option: " + given.substr(0, given.find('=')) + " (its value not shown)";
  return "unknown option: " + mask_url(given);
}

}  // namespace

std::string parse_arguments(int argc, char **argv, options *opts, bool *done) {
#ifdef _WIN32
  if (argc == 2 && std::string(argv[1]) == "/?") {  // as Windows' own commands take it
    fputs(USAGE_TEXT, stdout);
    *done = true;
    return "";
  }
#endif
  opterr = 0;  // the messages below name the argument, masked
  int option;
  while ((option = getopt_long(argc, argv, ":hVo:OLks", LONG_OPTIONS, nullptr)) != -1) {
    switch (option) {
      case 'h':
      case HELP:
        fputs(USAGE_TEXT, stdout);
        *done = true;
        return "";
      case 'V':
      case VERSION:
        opts->version = true;  // said once the module is known (--module may follow)
        break;
      case JSON: opts->json = true; break;
      case QUIET: opts->quiet = true; break;
      case MODULE:
        opts->module = optarg;
        if (opts->module.empty()) return "--module needs a path";
        break;
      case FLAGS:
        if (!parse_int32(optarg, &opts->flags))
          return "--flags needs an integer: " + mask_url(optarg);
        break;
      default: {
        std::string habit = curl_habit_answer(option, optarg);
        return habit.empty() ? refused_option(optopt, argv[optind - 1]) : habit;
      }
    }
  }
  if (opts->version) {
    *done = true;
    return "";
  }
  for (int i = optind; i < argc; ++i) {
    std::string arg = argv[i];
    parameter_arg parameter = {"URL", arg, false, 0};
    bool bare = is_bare_url(arg);
    if (!bare) {
      size_t eq = arg.find('=');
      parameter.name = arg.substr(0, eq);
      parameter.text = arg.substr(eq + 1);
      if (!known_parameter(parameter.name)) {
        const char *meant = parameter_in_other_case(parameter.name);
        if (!meant) return "unknown parameter: " + shown(parameter, false);
        parameter_arg as_meant = parameter;
        as_meant.name = meant;  // shown as that one is: a path as it is, a URL masked
        return "unknown parameter: " + parameter.name + "=" +
               shown(as_meant, false).substr(as_meant.name.size() + 1) + "; did you mean " +
               meant + "? (names are case-sensitive)";
      }
      if (parameter.text.empty() && (parameter.name == "URL" || parameter.name == "LocalFile"))
        return parameter.name + " is empty: give " +
               (parameter.name == "URL" ? "an address" : "a file's path");
      parameter.is_int = parameter.name == "captured";
      if (parameter.is_int && !parse_int32(parameter.text, &parameter.number))
        return "captured needs an integer: " + shown(parameter, false);
    }
    for (const parameter_arg &earlier : opts->parameters)
      if (earlier.name == parameter.name)
        return parameter.name + " given twice: " + shown(parameter, bare);
    opts->parameters.push_back(parameter);
  }
  for (const parameter_arg &parameter : opts->parameters)
    if (parameter.name == "URL") return "";
  return "no URL given (give URL=... or a bare URL)";
}
