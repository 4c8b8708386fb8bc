// The progress bar om-host draws on a terminal while geturl runs.
#ifndef PROGRESS_BAR_H
#define PROGRESS_BAR_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <string>

// What the bar shows, chosen once from the terminal's width when the
// download starts, so that no field moves while it runs.
struct bar_layout {
  int cells;       // the bar's cells, 0 for none
  bool fields[4];  // which of the time, bytes, rate and time left follow
};

// The file's size when it was seen to grow.
struct growth {
  double at;  // in seconds, on the bar's clock
  int64_t bytes;
};

// Every field but `out` and `fd` is read and written under one lock (the
// mutex `drawing` in progress_bar.cpp), by the module's reports,
// om-host's looks at the file and an interrupt alike; the counts are read
// without it once the download ended.
struct progress_bar {
  FILE *out;             // the terminal, or null to draw nothing
  int fd;                // its descriptor, for the erase at an interrupt
  int reports;           // OMstatus_check calls seen
  int32_t last_percent;  // the latest one's percentage
  double started_at;     // when the download started, in seconds
  int64_t bytes;         // bytes in the local file so far; -1: not seen
  // The file's growth over the last few seconds, after the last before
  // them (at first the start, at 0 bytes): for the rate and a stall.
  std::deque<growth> grown;
  bar_layout layout;
  std::string line;      // what is on the terminal's line
  double drawn_at;       // when it was drawn
  int length;            // columns on the terminal's line now
  bool abandoned;        // an interrupt erased it: nothing more is drawn
  bool uncounted;        // the file is a device or FIFO: no bytes to see
};

// A bar drawing on `out` (null: count reports, draw nothing), laid out
// for the terminal's width now.
progress_bar progress_start(FILE *out);

// The OMstatus_check hook: records the report and redraws when the
// percentage changed, at most about ten times a second: the percentage
// and a bar, the time since the start, and when om-host can see the file,
// the bytes in it, the rate and the time left.
void progress_report(int32_t percent, const char *text, void *bar);

// The bytes the local file holds (-1: none to count), from om-host's own
// looks at it (watch_file.cpp), many times a second from a thread of its
// own: records them and redraws when what the line says has changed, so
// that the time and the bytes move, and a stall shows, while the module
// reports nothing (a size not announced, or no byte arriving).
void progress_file_bytes(progress_bar *bar, int64_t bytes);

// The local file is a device or FIFO, whose size counts nothing: the bar
// shows no bytes, no rate and no stall from then on, only the module's
// percentage and the time.
void progress_uncounted(progress_bar *bar);

// Clears the bar from the terminal.
void progress_finish(progress_bar *bar);

// For an interrupt: clears the bar and `echoed` columns after it (the "^C"
// a terminal shows for Ctrl-C; with no bar drawn, at the start of the
// line), and draws nothing from then on.
void progress_abandon(progress_bar *bar, int echoed);

// Writes `text` to descriptor `fd` at once, past any stream's buffer: the
// bar's erase at an interrupt, and what the interrupt then says. (The bar
// itself draws through its stream, with fputs.)
void write_now(int fd, const char *text, size_t length);

#endif
