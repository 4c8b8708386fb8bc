// The progress bar: one terminal line, redrawn in place and cleared when the
// download ends. It moves the cursor with a carriage return only and rubs
// out with blanks, so it needs no escape codes and works on any console.
//
// Its layout is chosen once, from the terminal's width at the start: the
// percentage, then as many of the time, the bytes, the rate and the time
// left as fit (dropped from the right), each in a column of fixed width,
// then the bar's cells in the room left. The line keeps two columns free
// beyond it for the "^C" a terminal echoes, and one more so as never to
// wrap; a terminal made narrower later cuts the line, never reorders it.
#include "progress_bar.h"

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
// The columns of the time, the bytes, the rate and the time left.
const int FIELD_WIDTHS[4] = {7, 10, 12, 12};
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

// The layout for `room` columns: fields while they fit, then cells.
bar_layout layout_for(size_t room) {
  bar_layout layout = {0, 0};
  size_t used = HEAD_WIDTH;
  while (layout.fields < 4 && used + 2 + FIELD_WIDTHS[layout.fields] <= room)
    used += 2 + FIELD_WIDTHS[layout.fields++];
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

// A byte count with its unit: "512 B", "12.3 KiB", "1.5 GiB".
std::string bytes_text(double bytes) {
  static const char *const UNITS[] = {"B", "KiB", "MiB", "GiB", "TiB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    unit += 1;
  }
  char text[32];
  snprintf(text, sizeof text, unit ? "%.1f %s" : "%.0f %s", bytes, UNITS[unit]);
  return text;
}

// The rate at which the file grows: what it holds over the time it took,
// counted to when it last grew, or to a second ago once it has stopped
// growing (the module writes to it about once a second, so a stall shows
// after that). Negative while too little time has passed to tell.
double rate_of(const progress_bar *bar, double now) {
  if (bar->bytes <= 0) return -1;
  double until = bar->bytes_at > now - 1.0 ? bar->bytes_at : now - 1.0;
  double took = until - bar->started_at;
  return took >= 0.5 ? static_cast<double>(bar->bytes) / took : -1;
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
    } else {  // no size announced: said inside the bar, where it fits
      static const char unknown[] = "size unknown";
      inside = std::string(static_cast<size_t>(cells), '.');
      if (cells >= static_cast<int>(sizeof unknown) + 1)
        inside.replace(static_cast<size_t>(cells - (sizeof unknown - 1)) / 2, sizeof unknown - 1,
                       unknown);
    }
    text += " [" + inside + "]";
  }
  double now = seconds_now(), elapsed = now - bar->started_at, rate = rate_of(bar, now);
  std::string fields[4] = {clock_text(elapsed)};
  if (bar->bytes >= 0) fields[1] = bytes_text(static_cast<double>(bar->bytes));
  if (rate >= 0) fields[2] = bytes_text(rate) + "/s";
  if (known && percent > 0 && percent < 100 && elapsed > 0.5)
    fields[3] = clock_text(elapsed * (100 - percent) / percent) + " left";
  for (int i = 0; i < bar->layout.fields; ++i)
    text += "  " + column(fields[i], FIELD_WIDTHS[i], i == 1 || i == 2);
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
  progress_bar bar = {out, -1, 0, 0, seconds_now(), -1, 0.0, {0, 0}, "", 0.0, 0, false};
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

void progress_look(progress_bar *bar, int64_t bytes) {
  std::lock_guard<std::mutex> hold(drawing);
  if (bytes > bar->bytes) bar->bytes_at = seconds_now();
  bar->bytes = bytes;
  if (bar->out) redraw(bar, false);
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
