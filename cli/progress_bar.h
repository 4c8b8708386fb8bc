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
};

// A bar drawing on `out` (null: count reports, draw nothing). Shows that
// the size is unknown until the first report arrives.
progress_bar progress_start(FILE *out);

// The OMstatus_check hook: records the report and redraws when the
// percentage changed, at most about ten times a second.
void progress_report(int32_t percent, const char *text, void *bar);

// Clears the bar from the terminal.
void progress_finish(progress_bar *bar);

#endif
