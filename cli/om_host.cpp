// om-host: a command-line host for the geturl module. It loads the module
// at run time as the real host does, makes one object with the parameters
// given on the command line, calls geturl on it, and prints the outcome.
//
//   om-host [options] [--] NAME=VALUE ...     om-host [options] URL
//
// Exit status: 0 the download succeeded, 1 the module reported a failed
// transfer, 2 a usage error, 3 the module could not be loaded, 4 the outcome
// could not be written; interrupted, it ends by the signal (the shell sees
// 128+N: 130 for Ctrl-C), on Windows with 128+N. The object is printed on
// standard output, or on standard error where the body goes to standard
// output.
//
// The parts: arguments.cpp parses the command line, mask_url.cpp masks
// passwords, interrupt.cpp handles Ctrl-C, progress_bar.cpp draws the bar,
// watch_file.cpp looks at the file while the module works, and
// print_outcome.cpp prints the object; this file runs them in turn.
#include <curl/curl.h>  // first: on Windows it brings winsock2.h before windows.h
#include <locale.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <optional>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

#include "../download/local_name.h"
#include "om_host.h"
#include "om_host_build.h"  // OM_HOST_VERSION, and OM_HOST_BUILD_NOTE: its libcurl

const char *const PARAMETERS[5] = {"URL", "LocalFile", "captured", "OutputFile", "status"};

namespace {

// The file `name` beside this executable, however long its path; "" when
// the executable's own path cannot be told (no /proc, say), so that no
// bare name goes to a library search of the system's.
std::string beside_self(const char *name) {
  std::string path;
#ifdef _WIN32
  std::vector<char> self(MAX_PATH);
  DWORD length;
  while ((length = GetModuleFileNameA(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
             self.size() && self.size() < 1 << 20)
    self.resize(self.size() * 2);  // cut short: try again, with more room
  if (length == 0) return "";
  path.assign(self.data(), length);
  return path.substr(0, path.find_last_of("\\/") + 1) + name;
#else
  std::vector<char> self(4096);
  ssize_t length;
  while ((length = readlink("/proc/self/exe", self.data(), self.size())) ==
             static_cast<ssize_t>(self.size()) && self.size() < 1 << 20)
    self.resize(self.size() * 2);
  if (length <= 0) return "";
  path.assign(self.data(), static_cast<size_t>(length));
  return path.substr(0, path.find_last_of('/') + 1) + name;
#endif
}

#ifdef _WIN32
// STATUS_DLL_NOT_FOUND: how Windows ends a program whose DLL it cannot
// load, as om-host.exe ended when it imported om.dll at start (wine
// reports its low byte, 53).
const int OM_DLL_NOT_LOADED = static_cast<int>(0xC0000135);

// Loads om.dll from beside om-host.exe, by its full path, before anything
// calls into it. om-host.exe delay-loads om.dll (CMakeLists.txt) because
// its load configuration has Windows 10 1607 and later take its static
// imports from System32 alone (so that a version.dll planted beside it is
// never loaded), and there om.dll, which ships beside it, would not be
// found. Loaded here, it is the one module that the delay-loaded calls and
// geturl.dll's own import of om.dll bind to: the loader finds a DLL by its
// name among those already loaded before it searches any folder. Returns
// "" when loaded, else the line to print.
std::string load_om_dll() {
  std::vector<wchar_t> self(MAX_PATH);
  DWORD length;
  while ((length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()))) ==
             self.size() && self.size() < 1 << 20)
    self.resize(self.size() * 2);  // cut short: try again, with more room
  if (length == 0 || length == self.size())
    return "om-host cannot tell its own folder, where om.dll is: run it by another path";
  std::wstring path(self.data(), length);
  path = path.substr(0, path.find_last_of(L"\\/") + 1) + L"om.dll";
  if (LoadLibraryExW(path.c_str(), nullptr, 0)) return "";
  DWORD error = GetLastError();
  std::string shown(static_cast<size_t>(WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, nullptr, 0,
                                                            nullptr, nullptr)), '\0');
  WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, &shown[0], static_cast<int>(shown.size()),
                      nullptr, nullptr);
  shown.resize(strlen(shown.c_str()));
  if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES)
    return shown + " not found: keep om.dll beside om-host.exe, as om-host's zip ships it";
  // The system's reason; any insert in it ("%1 is not a valid Win32
  // application") stands for the file.
  DWORD_PTR inserts[9];
  for (DWORD_PTR &insert : inserts) insert = reinterpret_cast<DWORD_PTR>("om.dll");
  char reason[512] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY, nullptr, error, 0,
                 reason, sizeof reason, reinterpret_cast<va_list *>(inserts));
  size_t end = strlen(reason);
  while (end > 0 && strchr(" \t\r\n.", reason[end - 1])) reason[--end] = '\0';
  return shown + " cannot be loaded (" + (end ? reason : "Windows error " + std::to_string(error)) +
         "): put the om.dll of om-host's zip beside om-host.exe";
}
#endif

// Where a download that broke off without "LocalFile" left what had
// arrived: the generated name once found; else the folder where the module
// puts one; else the module's fixed name in the current folder.
std::string partial_file_place(const file_watch &watch) {
  if (!watch.path.empty() && watch.path != LOCAL_NAME_FALLBACK) return watch.path;
  if (!watch.folder.empty()) return "a file " LOCAL_NAME_PREFIX "... in " + watch.folder;
  return LOCAL_NAME_FALLBACK " in the current folder";
}

// What -V says first: om-host and its libcurl.
void print_version() {
  printf("om-host %s (%s)\n%s\n", OM_HOST_VERSION, OM_HOST_BUILD_NOTE, curl_version());
}

// What -V says then, of the module once it has loaded.
void print_module(const std::string &module) {
#ifdef _WIN32
  // The module carries libcurl inside: its version resource says which.
  std::string said = "no version information";
  DWORD ignored = 0, size = GetFileVersionInfoSizeA(module.c_str(), &ignored);
  std::vector<char> info(size ? size : 1);
  char *version = nullptr, *comments = nullptr;
  UINT length = 0;
  if (size && GetFileVersionInfoA(module.c_str(), 0, size, info.data()) &&
      VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\FileVersion",
                     reinterpret_cast<void **>(&version), &length) &&
      VerQueryValueA(info.data(), "\\StringFileInfo\\040904B0\\Comments",
                     reinterpret_cast<void **>(&comments), &length))
    said = std::string(version) + ": " + comments;
  printf("module %s (%s)\n", module.c_str(), said.c_str());
#else
  printf("module %s (the system's libcurl, as above)\n", module.c_str());
#endif
}

// The module's report: where an interrupt holds the download still, then
// the bar's.
void on_report(int32_t percent, const char *text, void *bar) {
  hold_if_interrupted();
  progress_report(percent, text, bar);
}

}  // namespace

int main(int argc, char **argv) {
#ifdef _WIN32
  std::string om_problem = load_om_dll();  // first: all that follows may call into it
  if (!om_problem.empty()) {
    say("%s", om_problem.c_str());
    return OM_DLL_NOT_LOADED;
  }
#endif
  // The locale's character type, as curl's tool takes it: libcurl then reads
  // an international host name in the terminal's encoding. Numbers and
  // messages are printed as before.
  setlocale(LC_CTYPE, "");

  options opts;
  bool done = false;
  std::string problem = parse_arguments(argc, argv, &opts, &done);
  if (!problem.empty()) {
    say("%s (see om-host --help)", problem.c_str());
    return USAGE;
  }
  char error[1024] = "";
#ifdef _WIN32
  std::string file = opts.module.empty() ? beside_self("geturl.dll") : opts.module;
#else
  std::string file = opts.module.empty() ? beside_self("geturl.so") : opts.module;
#endif
  if (opts.version) print_version();  // the module's line once it has loaded
  if (done && !opts.version) return stream_written(stdout, "the text") ? SUCCEEDED : NOT_WRITTEN;

  std::optional<std::string> local_file;
  for (const parameter_arg &parameter : opts.parameters)
    if (parameter.name == "LocalFile") local_file = parameter.text;
  // The body and the printout never share a stream. A body that goes to
  // standard output (LocalFile=/dev/stdout, or the file stdout was sent
  // to) goes there alone, and the object is printed on standard error; a
  // body that goes where om-host's messages go is refused, unless that is
  // a terminal, to show it on.
  bool body_on_stdout = local_file && same_file_as(*local_file, 1);
  bool body_on_stderr = local_file && same_file_as(*local_file, 2);
  if (body_on_stderr && !isatty(2)) {
    say("LocalFile=%s is where om-host's messages go (standard error): give LocalFile a file "
        "of its own, or send standard error elsewhere (2>FILE)", local_file->c_str());
    return USAGE;
  }
  FILE *printout = body_on_stdout ? stderr : stdout;

  if (file.empty()) {
    say("the module's folder is unknown (om-host cannot tell where it is itself): "
        "name the module with --module PATH");
    return NO_MODULE;
  }
  geturl_entry geturl = standin_load_module(file.c_str(), error, sizeof error);
  if (!geturl) {
    say("cannot load the module: %s%s", error,
        opts.module.empty() ? "; name it with --module PATH" : "");
    return NO_MODULE;
  }
  if (done) {  // -V: it loads
    print_module(file);
    return stream_written(stdout, "the text") ? SUCCEEDED : NOT_WRITTEN;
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

  // No bar over a body shown on the terminal.
  bool terminal = !opts.quiet && !body_on_stderr && isatty(fileno(stderr));
  progress_bar bar = progress_start(terminal ? stderr : nullptr);
  file_watch watch;
  catch_interrupts(&watch, &bar);
  watch_start(&watch, local_file, &bar);
  standin_on_status_check(on_report, &bar);
  download_running(true);
  int32_t result = geturl(object, opts.flags);
  download_running(false);
  standin_on_status_check(nullptr, nullptr);
  watch_stop(&watch, &bar);
  progress_finish(&bar);
  release_interrupts();

  // The module writes "captured" after a successful download only.
  bool succeeded = standin_write_count(object, "captured") > 0;
  print_outcome(printout, object, opts, result, succeeded, bar, masker_for(url));
  if (!stream_written(printout, "the outcome")) return NOT_WRITTEN;
  // A generated name is printed only after a success: after a failure that
  // left part of the body, say where it went.
  bool arrived = (bar.reports > 0 && bar.last_percent > 0) || watch.changed;
  if (result != 0 && !succeeded && !local_file && arrived)
    say("the download failed; %s may hold what had arrived", partial_file_place(watch).c_str());
  if (result == 0) {
    say("geturl found no URL");
    return USAGE;
  }
  return succeeded ? SUCCEEDED : FAILED;
}
