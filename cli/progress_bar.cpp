// The progress bar: one terminal line, redrawn in place and cleared when the
// download ends. It moves the cursor with a carriage return only and rubs
// out with blanks, so it needs no escape codes and works on any console.
// Each line is kept narrower than the terminal, whose width is asked for at
// every redraw: a line as wide as the terminal would wrap. What does not
// fit is left out field by field, the bar's cells first.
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

static const int BAR_CELLS = 30;

static double seconds_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The terminal's width in columns, 80 when it cannot be told.
static int terminal_width(FILE *out) {
#ifdef _WIN32
  CONSOLE_SCREEN_BUFFER_INFO info;
  HANDLE console = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(out)));
  if (GetConsoleScreenBufferInfo(console, &info))
    return info.srWindow.Right - info.srWindow.Left + 1;
#else
  struct winsize size;
  if (ioctl(fileno(out), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
    return size.ws_col;
#endif
  return 80;
}

// Replaces what is on the line with `text`, cut to `width` - 1 columns.
static void show(progress_bar *bar, std::string text, int width) {
  size_t room = static_cast<size_t>(width - 1);
  if (text.size() > room) text.resize(room);
  size_t old = static_cast<size_t>(bar->length);
  std::string line = "\r" + text;
  if (old > text.size()) line += std::string(old - text.size(), ' ') + "\r" + text;
  fputs(line.c_str(), bar->out);
  fflush(bar->out);
  bar->length = static_cast<sig_atomic_t>(text.size());
  bar->room = static_cast<sig_atomic_t>(room);
}

// Elapsed or remaining seconds as M:SS, or H:MM:SS from an hour on.
static std::string clock_text(double seconds) {
  long total = seconds < 0 ? 0 : static_cast<long>(seconds);
  char text[32];
  if (total >= 3600)
    snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

// A byte count with its unit: "512 B", "12.3 KiB", "1.5 GiB".
static std::string bytes_text(double bytes) {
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

// The line for the bar as it stands, at most `room` columns: the head (the
// percentage, or that the size is unknown), then as many of the time, the
// bytes, the rate and the time left as fit, then the bar's cells in what
// room is left (up to 30, none when fewer than 4 would fit).
static std::string compose(const progress_bar *bar, size_t room) {
  bool known = bar->reports > 0;
  char head[48];
  if (known)
    snprintf(head, sizeof head, "geturl %3d%%", static_cast<int>(bar->last_percent));
  else
    snprintf(head, sizeof head, "geturl: downloading, size unknown");
  double elapsed = seconds_now() - bar->started_at;
  std::string fields[4] = {clock_text(elapsed)};
  if (bar->bytes >= 0) {
    fields[1] = bytes_text(static_cast<double>(bar->bytes));
    if (elapsed > 0.5) fields[2] = bytes_text(static_cast<double>(bar->bytes) / elapsed) + "/s";
  }
  int32_t percent = bar->last_percent;
  if (known && percent > 0 && percent < 100 && elapsed > 0.5)
    fields[3] = clock_text(elapsed * (100 - percent) / percent) + " left";
  std::string tail;
  for (const std::string &field : fields)
    if (!field.empty() && strlen(head) + tail.size() + 2 + field.size() <= room)
      tail += "  " + field;
  std::string text = head;
  if (known) {
    long cells = static_cast<long>(room) - static_cast<long>(text.size() + tail.size()) - 3;
    if (cells > BAR_CELLS) cells = BAR_CELLS;
    if (cells >= 4) {
      long filled = percent < 0 ? 0 : percent > 100 ? cells : percent * cells / 100;
      text += " [" + std::string(static_cast<size_t>(filled), '#') +
              std::string(static_cast<size_t>(cells - filled), '.') + "]";
    }
  }
  return text + tail;
}

// One drawer at a time: the module's reports and om-host's own look at the
// file come from two threads.
static std::mutex drawing;

// Redraws the bar when its line has changed, or `always`.
static void redraw(progress_bar *bar, bool always) {
  int width = terminal_width(bar->out);
  std::string text = compose(bar, static_cast<size_t>(width - 1));
  if (!always && text == bar->line) return;
  show(bar, text, width);
  bar->line = text;
  bar->drawn_at = seconds_now();
}

progress_bar progress_start(FILE *out) {
  progress_bar bar = {out, 0, 0, seconds_now(), -1, "", 0.0, 0, 0};
  if (out) redraw(&bar, true);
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
  bar->bytes = bytes;
  if (bar->out) redraw(bar, false);
}

void progress_finish(progress_bar *bar) {
  std::lock_guard<std::mutex> hold(drawing);
  if (bar->out && bar->length > 0) show(bar, "", terminal_width(bar->out));
  bar->line.clear();
}

void progress_erase_now(progress_bar *bar, int echoed) {
  bool drawn = bar && bar->out && bar->length > 0;
  int length = (drawn ? bar->length : 0) + echoed;
  if (drawn && length > bar->room) length = bar->room;
  if (length > 510) length = 510;
  if (length <= 0) return;
  char blanks[512];
  blanks[0] = '\r';
  memset(blanks + 1, ' ', static_cast<size_t>(length));
  blanks[length + 1] = '\r';
  write_now(drawn ? fileno(bar->out) : 2, blanks, static_cast<size_t>(length + 2));
  if (drawn) bar->length = 0;
}

void write_now(int fd, const char *text, size_t length) {
#ifdef _WIN32
  _write(fd, text, static_cast<unsigned>(length));
#else
  ssize_t ignored = write(fd, text, length);
  (void)ignored;
#endif
}
