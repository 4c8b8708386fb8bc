// The progress bar: one terminal line, redrawn in place and cleared when the
// download ends. It moves the cursor with a carriage return only and rubs
// out with blanks, so it needs no escape codes and works on any console.
// Each line is kept narrower than the terminal, whose width is asked for at
// every redraw: a line as wide as the terminal would wrap.
#include "progress_bar.h"

#include <string.h>

#include <chrono>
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

static void draw(progress_bar *bar, int32_t percent) {
  char head[32];
  snprintf(head, sizeof head, "geturl %3d%%", static_cast<int>(percent));
  // The bar's cells shrink with the terminal, down to none.
  int width = terminal_width(bar->out);
  int cells = width - 1 - static_cast<int>(strlen(head)) - 3;
  if (cells > BAR_CELLS) cells = BAR_CELLS;
  std::string text = head;
  if (cells > 0) {
    int filled = percent < 0 ? 0 : percent > 100 ? cells : percent * cells / 100;
    text += " [" + std::string(filled, '#') + std::string(cells - filled, '.') + "]";
  }
  show(bar, text, width);
  bar->shown = true;
  bar->drawn = percent;
  bar->drawn_at = seconds_now();
}

progress_bar progress_start(FILE *out) {
  progress_bar bar = {out, 0, 0, false, 0, 0.0, 0, 0};
  if (out) show(&bar, "geturl: downloading, size unknown", terminal_width(out));
  return bar;
}

void progress_report(int32_t percent, const char *text, void *context) {
  (void)text;
  progress_bar *bar = static_cast<progress_bar *>(context);
  bar->reports += 1;
  bar->last_percent = percent;
  if (!bar->out || (bar->shown && percent == bar->drawn)) return;
  if (!bar->shown || percent >= 100 || seconds_now() - bar->drawn_at >= 0.1)
    draw(bar, percent);
}

void progress_finish(progress_bar *bar) {
  if (bar->out && bar->length > 0) show(bar, "", terminal_width(bar->out));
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
