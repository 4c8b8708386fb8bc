// The progress bar om-host draws on a terminal while geturl runs.
#ifndef PROGRESS_BAR_H
#define PROGRESS_BAR_H

#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

struct progress_bar {
  FILE *out;            // the terminal, or null to draw nothing
  int reports;          // OMstatus_check calls seen
  int32_t last_percent; // the latest one's percentage
  bool shown;           // a percentage is on screen
  int32_t drawn;        // that percentage
  double drawn_at;      // when it was drawn, in seconds
  volatile sig_atomic_t length;  // characters on the terminal's line now
  volatile sig_atomic_t room;    // columns a line may take: the width - 1
};

// A bar drawing on `out` (null: count reports, draw nothing). Shows that
// the size is unknown until the first report arrives.
progress_bar progress_start(FILE *out);

// The OMstatus_check hook: records the report and redraws when the
// percentage changed, at most about ten times a second, no wider than the
// terminal is at that moment.
void progress_report(int32_t percent, const char *text, void *bar);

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
