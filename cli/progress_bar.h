// The progress bar om-host draws on a terminal while geturl runs.
#ifndef PROGRESS_BAR_H
#define PROGRESS_BAR_H

#include <stdint.h>
#include <stdio.h>

struct progress_bar {
  FILE *out;            // the terminal, or null to draw nothing
  int reports;          // OMstatus_check calls seen
  int32_t last_percent; // the latest one's percentage
  bool shown;           // a percentage is on screen
  int32_t drawn;        // that percentage
  double drawn_at;      // when it was drawn, in seconds
  volatile int length;  // characters on the terminal's line now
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

// Clears the bar with nothing but a write to the terminal's descriptor, as a
// signal handler may.
void progress_erase_now(progress_bar *bar);

#endif
