// The progress bar om-host draws on a terminal while geturl runs.
#ifndef PROGRESS_BAR_H
#define PROGRESS_BAR_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <string>

struct progress_bar {
  FILE *out;            // the terminal, or null to draw nothing
  int reports;          // OMstatus_check calls seen
  int32_t last_percent; // the latest one's percentage
  double started_at;    // when the download started, in seconds
  int64_t bytes;        // bytes in the local file so far; -1: not seen
  std::string line;     // what is on the terminal's line
  double drawn_at;      // when it was drawn
  volatile sig_atomic_t length;  // characters on the terminal's line now
  volatile sig_atomic_t room;    // columns a line may take: the width - 1
};

// A bar drawing on `out` (null: count reports, draw nothing). Shows that
// the size is unknown until the first report arrives.
progress_bar progress_start(FILE *out);

// The OMstatus_check hook: records the report and redraws when the
// percentage changed, at most about ten times a second, no wider than the
// terminal is at that moment: the percentage and a bar, the time since
// the start, and when om-host can see the file, the bytes in it, the rate
// and the time left.
void progress_report(int32_t percent, const char *text, void *bar);

// om-host's own look at the file (watch_file.cpp), a few times a second
// from a thread of its own: records the bytes in it (-1: not seen) and
// redraws when what the line says has changed, so that the time and the
// bytes move while the module reports nothing (a size not announced).
void progress_look(progress_bar *bar, int64_t bytes);

// Clears the bar from the terminal.
void progress_finish(progress_bar *bar);

// Clears the bar, and `echoed` columns after it (the "^C" a terminal shows
// for Ctrl-C), with nothing but a write to the terminal's descriptor, as a
// signal handler may. With no bar drawn (`bar` null, or drawing nothing),
// the `echoed` columns at the start of stderr's line.
void progress_erase_now(progress_bar *bar, int echoed);

// Writes `length` bytes of `text` to the descriptor `fd` at once, past any
// stream's buffer: what a signal handler may do.
void write_now(int fd, const char *text, size_t length);

#endif
