// The progress bar: one terminal line, redrawn in place and cleared when the
// download ends. It moves the cursor with a carriage return only and rubs
// out with blanks, so it needs no escape codes and works on any console.
//
// Its layout is chosen once, from the terminal's width at the start: the
// percentage, then those of the time, the bytes, the rate and the time
// left that fit (given room in the order bytes, rate, time, time left),
// each in a column of fixed width, then the bar's cells in the room left.
// The line keeps two columns free beyond it for the "^C" a terminal
// echoes, and one more so as never to wrap; a terminal made narrower
// later cuts the line, never reorders it.
//
// The rate is the current one, the file's growth over the last three
// seconds or so; the time left comes from the pace of the whole download
// so far (as curl's does). The module puts what arrived into the file
// within about a second and a half (store_chunk.cpp), so a file that has
// not grown for three seconds is a stall, not a slow link: the bar then
// says so, and for how long, in place of the rate and the time left. With
// no time-out, that is how a user sees a server that stopped sending.
#include "progress_bar.h"

#include <math.h>
#include <string.h>

#include <chrono>
#include <mutex>
#include <string>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

namespace {

const int BAR_CELLS = 30, MIN_CELLS = 4;
const int HEAD_WIDTH = 11;  // "geturl 100%"
// The columns of the time, the bytes, the rate and the time left:
// "1:02:03", "999.9 KiB", "stalled 12:34", "1:02:03 left".
const int FIELD_WIDTHS[4] = {7, 9, 13, 12};
// The order in which the fields are given room: the bytes and the rate say
// most of how a download goes.
const int ROOM_ORDER[4] = {1, 2, 0, 3};
const double RATE_SPAN = 3.0;    // seconds of growth the rate is counted over
const double STALL_AFTER = 3.0;  // seconds without growth that make a stall
const int SPARE = 3;  // columns kept free: a "^C" and the last column

// One drawer at a time: the module's reports, om-host's own look at the
// file and an interrupt come from three threads.
std::mutex drawing;

double seconds_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The terminal's width in columns, 80 when it cannot be told.
int terminal_width(const progress_bar *bar) {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(bar->fd));
  if (GetConsoleScreenBufferInfo(console, &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
  struct winsize size;
  if (ioctl(bar->fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return 80;
}

// Columns a line may take on the terminal as it is now.
size_t room_now(const progress_bar *bar) {
  int room = terminal_width(bar) - SPARE;
  return room > 0 ? static_cast<size_t>(room) : 0;
}

// Replaces what is on the line with `text`, cut to the room there is.
void show(progress_bar *bar, std::string text) {
  size_t room = room_now(bar);
  if (text.size() > room) text.resize(room);
  size_t old = static_cast<size_t>(bar->length);
  std::string line = "\r" + text;
  if (old > text.size()) line += std::string(old - text.size(), ' ') + "\r" + text;
  fputs(line.c_str(), bar->out);
  fflush(bar->out);
  bar->length = static_cast<int>(text.size());
}

// The layout for `room` columns: the fields that fit, then cells.
bar_layout layout_for(size_t room) {
  bar_layout layout = {0, {false, false, false, false}};
  size_t used = HEAD_WIDTH;
  for (int field : ROOM_ORDER)
    if (used + 2 + FIELD_WIDTHS[field] <= room) {
      layout.fields[field] = true;
      used += 2 + FIELD_WIDTHS[field];
    }
  long cells = static_cast<long>(room) - static_cast<long>(used) - 3;  // " [" and "]"
  if (cells >= MIN_CELLS) layout.cells = cells > BAR_CELLS ? BAR_CELLS : static_cast<int>(cells);
  return layout;
}

// Elapsed or remaining seconds as M:SS, or H:MM:SS from an hour on.
std::string clock_text(double seconds) {
  long total = seconds < 0 ? 0 : static_cast<long>(seconds);
  char text[32];
  if (total >= 3600)
    snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// A byte count with its unit: "512 B", "12.3 KiB", "1.5 GiB". One that
// would read 1000 or more of a unit reads in the next ("1.0 MiB", not
// "1018.3 KiB"): at most nine columns.
std::string bytes_text(double bytes) {
  static const char *const UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (unit < 4 && bytes >= (unit ? 999.95 : 999.5)) {  // what "%.1f", "%.0f" round up
    bytes /= 1024;
    unit += 1;
  }
  char text[32];
  snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", bytes, UNITS[unit]);
  return text;
}

// The rate at which the file grows now: its growth since the last time it
// grew at least RATE_SPAN seconds back (since the start, before that),
// counted to when it last grew, or to a second ago once it has stopped
// growing (the module writes to it about once a second, so that a pause
// shorter than that is no slowing). Negative while too little time has
// passed to tell.
double rate_of(const progress_bar *bar, double now) {
  const growth &last = bar->grown.back();
  if (last.bytes <= 0) return -1;
  double until = last.at > now - 1.0 ? last.at : now - 1.0;
  const growth *from = &bar->grown.front();
  for (const growth &earlier : bar->grown)
    if (earlier.at <= until - RATE_SPAN) from = &earlier;
  double took = until - from->at;
  return took >= 0.5 ? static_cast<double>(last.bytes - from->bytes) / took : -1;
}

// `text` in a column of `width`: numbers to the right, the rest to the left.
std::string column(const std::string &text, int width, bool right) {
  size_t pad = text.size() < static_cast<size_t>(width) ? width - text.size() : 0;
  return right ? std::string(pad, ' ') + text : text + std::string(pad, ' ');
}

// The line for the bar as it stands, in the bar's layout.
std::string compose(const progress_bar *bar) {
  bool known = bar->reports > 0;
  int32_t percent = bar->last_percent;
  char head[32];
  if (known)
    snprintf(head, sizeof head, "geturl %3d%%", percent > 999 ? 999 : percent < 0 ? 0 : percent);
  else
    snprintf(head, sizeof head, "geturl   ?%%");
  std::string text = head;
  int cells = bar->layout.cells;
  if (cells) {
    std::string inside;
    if (known) {
      long filled = percent < 0 ? 0 : percent > 100 ? cells : percent * cells / 100L;
      inside = std::string(static_cast<size_t>(filled), '#') +
               std::string(static_cast<size_t>(cells - filled), '.');
    } else {  // no size announced (yet): said inside the bar, where it fits
      std::string said = bar->bytes < 0 && !bar->uncounted ? "no reply yet" : "size unknown";
      inside = std::string(static_cast<size_t>(cells), '.');
      if (static_cast<size_t>(cells) >= said.size() + 2)
        inside.replace((static_cast<size_t>(cells) - said.size()) / 2, said.size(), said);
    }
    text += " [" + inside + "]";
  }
  double now = seconds_now(), elapsed = now - bar->started_at, rate = rate_of(bar, now);
  double quiet = now - bar->grown.back().at;  // since the file last grew, or the start
  std::string fields[4] = {clock_text(elapsed)};
  if (bar->bytes >= 0) fields[1] = bytes_text(static_cast<double>(bar->bytes));
  if (quiet >= STALL_AFTER && !bar->uncounted) {
    // In the rate's column, running on into the time left's where that is
    // in the layout; its clock is left out where it would not fit.
    fields[2] = "stalled " + clock_text(quiet);
    int room = FIELD_WIDTHS[2] + (bar->layout.fields[3] ? 2 + FIELD_WIDTHS[3] : 0);
    if (fields[2].size() > static_cast<size_t>(room)) fields[2] = "stalled";
  } else {
    if (rate >= 0) fields[2] = bytes_text(rate) + "/s";
    // Rounded up: never "0:00 left" while bytes remain.
    if (known && percent > 0 && percent < 100 && elapsed > 0.5)
      fields[3] = clock_text(ceil(elapsed * (100 - percent) / percent)) + " left";
  }
  for (int i = 0; i < 4; ++i)
    if (bar->layout.fields[i]) text += "  " + column(fields[i], FIELD_WIDTHS[i], i == 1 || i == 2);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}

// Redraws the bar when its line has changed, or `always`.
void redraw(progress_bar *bar, bool always) {
  if (bar->abandoned) return;
  std::string text = compose(bar);
  if (!always && text == bar->line) return;
  show(bar, text);
  bar->line = text;
  bar->drawn_at = seconds_now();
}

}  // namespace

void write_now(int fd, const char *text, size_t length) {
#ifdef _WIN32
  _write(fd, text, static_cast<unsigned>(length));
#else
  ssize_t ignored = write(fd, text, length);
  (void)ignored;
#endif
}

progress_bar progress_start(FILE *out) {
  double now = seconds_now();
  progress_bar bar = {out, -1, 0, 0, now, -1, {{now, 0}}, {0, {false, false, false, false}},
                      "", 0.0, 0, false, false};
  if (!out) return bar;
#ifdef _WIN32
  bar.fd = _fileno(out);
#else
  bar.fd = fileno(out);
#endif
  bar.layout = layout_for(room_now(&bar));
  std::lock_guard<std::mutex> hold(drawing);
  redraw(&bar, true);
  return bar;
}

void progress_report(int32_t percent, const char *text, void *context) {
  (void)text;
  progress_bar *bar = static_cast<progress_bar *>(context);
  std::lock_guard<std::mutex> hold(drawing);
  bool first = bar->reports == 0, changed = percent != bar->last_percent;
  bar->reports += 1;
  bar->last_percent = percent;
  if (!bar->out || (!first && !changed)) return;
  if (first || percent >= 100 || seconds_now() - bar->drawn_at >= 0.1) redraw(bar, false);
}

void progress_file_bytes(progress_bar *bar, int64_t bytes) {
  std::lock_guard<std::mutex> hold(drawing);
  if (bytes > bar->grown.back().bytes) {
    double now = seconds_now();
    bar->grown.push_back({now, bytes});
    // Kept: the growths a rate counted from a second ago or later may start at.
    while (bar->grown.size() > 1 && bar->grown[1].at <= now - 1.0 - RATE_SPAN)
      bar->grown.pop_front();
  }
  bar->bytes = bytes;
  if (bar->out) redraw(bar, false);
}

void progress_uncounted(progress_bar *bar) {
  std::lock_guard<std::mutex> hold(drawing);
  bar->uncounted = true;
}

void progress_finish(progress_bar *bar) {
  std::lock_guard<std::mutex> hold(drawing);
  if (bar->out && bar->length > 0 && !bar->abandoned) show(bar, "");
  bar->line.clear();
}

void progress_abandon(progress_bar *bar, int echoed) {
  std::lock_guard<std::mutex> hold(drawing);
  bool drawn = bar->out && bar->length > 0 && !bar->abandoned;
  bar->abandoned = true;
  size_t length = static_cast<size_t>((drawn ? bar->length : 0) + echoed);
  if (length == 0) return;
  std::string blanks = "\r" + std::string(length, ' ') + "\r";
  write_now(drawn ? bar->fd : 2, blanks.data(), blanks.size());
  bar->length = 0;
}
