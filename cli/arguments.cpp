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
    "  -V, --version  om-host's version, libcurl's and the module's\n";

// The long options' values lie above every character, so that the option
// that getopt_long refused (its optopt) tells a long one from a short one.
enum long_only { HELP = 256, VERSION, JSON, QUIET, MODULE, FLAGS };
const option LONG_OPTIONS[] = {
    {"help", no_argument, nullptr, HELP},   {"version", no_argument, nullptr, VERSION},
    {"json", no_argument, nullptr, JSON},   {"quiet", no_argument, nullptr, QUIET},
    {"module", required_argument, nullptr, MODULE},
    {"flags", required_argument, nullptr, FLAGS},
    {nullptr, 0, nullptr, 0}};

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
  if (refused > 0 && refused < HELP) return std::string("unknown option: -") + char(refused);
  for (const option *known = LONG_OPTIONS; known->name; ++known)
    if (refused == known->val)
      return std::string("--") + known->name +
             (known->has_arg == no_argument ? " takes no value" : " needs a value");
  return "unknown option: " + mask_url(arg);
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
  while ((option = getopt_long(argc, argv, ":hV", LONG_OPTIONS, nullptr)) != -1) {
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
      default: return refused_option(optopt, argv[optind - 1]);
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
      if (!known_parameter(parameter.name))
        return "unknown parameter: " + shown(parameter, false);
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
