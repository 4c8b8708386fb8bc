// What om-host's parts share: the command line as parsed, the URL masking,
// the interrupt handling, the printing of the outcome and of messages. Each
// part is a file of its own, named for its role; om_host.cpp runs them in
// turn.
#ifndef OM_HOST_H
#define OM_HOST_H

#include <stdint.h>
#include <stdio.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "progress_bar.h"
#include "standin.h"

enum exit_code { SUCCEEDED = 0, FAILED = 1, USAGE = 2, NO_MODULE = 3, NOT_WRITTEN = 4 };

// The object's parameters, in the order they are printed.
extern const char *const PARAMETERS[5];

// One parameter from the command line, classified once, by the parser.
struct parameter_arg {
  std::string name;  // "URL", "LocalFile", "captured", "OutputFile", "status"
  std::string text;  // its value as given
  bool is_int;       // "captured": `number` holds the value
  int32_t number;
};

struct options {
  std::string module;  // empty: the module beside om-host
  int32_t flags = 8;
  bool json = false;
  bool quiet = false;
  bool version = false;  // -V: say which om-host, libcurl and module
  std::vector<parameter_arg> parameters;
};

// arguments.cpp: fills `opts` from the command line. Returns a usage error's
// message, with every URL in it masked, or "" (then *done says that --help
// or --version has been answered).
std::string parse_arguments(int argc, char **argv, options *opts, bool *done);

// mask_url.cpp: what om-host prints of a URL, and of the texts that may
// carry it, with the password replaced by "***" where it stands.
struct masker {
  std::string url, masked_url;          // the URL as given, and as printed
  std::string rebuilt, masked_rebuilt;  // as libcurl rebuilds it, and masked
};
masker masker_for(const std::string &url);
// The length of the "SCHEME" before a ":" that `text` starts with (ASCII
// letters, digits and "+.-", whatever the locale says of other bytes), or 0.
size_t scheme_length(const std::string &text);
std::string mask_url(const std::string &url);               // masker_for(url).masked_url
std::string masked(const std::string &text, const masker &url);  // a status, a message

// watch_file.cpp: om-host's own look at the local file while geturl runs.
// A file's size, its time of change and what tells one file from another
// made at the same name (the inode; on Windows its time of creation), or
// nothing there; and whether it is a regular file, whose size counts what
// went in (not a device, a FIFO or a pipe).
struct file_state {
  bool exists = false;
  int64_t size = 0;
  int64_t changed = 0;  // nanoseconds, or on Windows 100 ns ticks
  uint64_t id = 0;
  bool regular = false;
};
bool same_state(const file_state &a, const file_state &b);
// What is at `path` now. On Windows a pipe or device is told by its name
// alone (\\.\pipe\NAME, NUL, CON, COM1, ...), never by opening it: a
// look would take one of a pipe server's connections.
file_state state_of(const std::string &path);
// Whether `path` names the file that descriptor `fd` (1, 2) writes to:
// a LocalFile of /dev/stdout, say, or the file stdout was sent to.
bool same_file_as(const std::string &path, int fd);
// Every field but `thread` is used under `lock`.
struct file_watch {
  std::string path;    // the file; "" until a generated one is found
  std::string folder;  // where a generated name appears, or ""
  std::vector<std::string> before_names;  // the QZ_ names there before the call
  file_state before;                      // the file before the call
  bool changed = false;                   // the module has written to it since
  std::thread thread;                     // the looker, while a bar is drawn
  std::mutex lock;
  std::condition_variable stop;
  bool stopped = false;
};
// The folder, ending in a separator, where the module's generated names
// land (the run-time's _tempnam asked as the module asks it), or "".
std::string generated_folder();
// Starts looking at the file: `local_file`, or the generated name (the
// fixed name where none would fit); feeds the bar many times a second
// when it draws.
void watch_start(file_watch *watch, const std::optional<std::string> &local_file,
                 progress_bar *bar);
// Stops looking, after a last look that finds a generated file made late
// and gives the bar the bytes the file holds now: called once geturl has
// returned, when the file is closed and holds all that arrived.
void watch_stop(file_watch *watch, progress_bar *bar);
// A last look, from any thread: the file's path ("" when no generated
// file appeared), and its state before the call and now.
std::string watch_last_look(file_watch *watch, file_state *before, file_state *now);

// interrupt.cpp: from here until release_interrupts, an interrupt (SIGINT,
// SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break, closing the console)
// puts what arrived into the file, clears the bar, says what the file
// holds and ends om-host by that signal (on Windows, exit 128+N). Called
// before any other thread starts.
void catch_interrupts(file_watch *watch, progress_bar *bar);
// Around the geturl call (true before, false after), and from each of the
// module's progress reports: there, while an interrupt is under way, the
// download's thread waits until om-host ends, so that the file stops
// growing before it is looked at.
void download_running(bool running);
void hold_if_interrupted();
// The signals as they were before; on Windows first waits for a handler
// already under way, which ends om-host itself.
void release_interrupts();

// print_outcome.cpp: the object after the call, as text or as JSON, on
// `out` (stdout; stderr where the body went to stdout).
void print_outcome(FILE *out, object_id object, const options &opts, int32_t result,
                   bool succeeded, const progress_bar &bar, const masker &url);
// `text` with each control character (C0, DEL, and C1 where texts are
// UTF-8) as \xHH of its bytes, for a terminal: any other byte as it is.
std::string printable(const std::string &text);
// Flushes `out` (stdout, or stderr); false, with a message naming `what`
// on stderr, when it could not all be written.
bool stream_written(FILE *out, const char *what);

// Every message om-host has for the user goes through these two: one line,
// "om-host: " and the text as printf formats it, each control character in
// it shown as printable() shows it (a path, an address or the system's
// words in a message come from outside), and a newline. message_line makes
// the line, for a writer that must bypass the stream (an interrupt's);
// say writes it to stderr.
#if defined(__GNUC__) || defined(__clang__)
#define PRINTF_LIKE(text_at, args_at) __attribute__((format(printf, text_at, args_at)))
#else
#define PRINTF_LIKE(text_at, args_at)
#endif
std::string message_line(const char *format, ...) PRINTF_LIKE(1, 2);
void say(const char *format, ...) PRINTF_LIKE(1, 2);

#endif
