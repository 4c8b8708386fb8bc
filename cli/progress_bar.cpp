// The progress bar: one terminal line, redrawn in place with a carriage
// return and cleared when the download ends.
#include "progress_bar.h"

#include <chrono>

static const int WIDTH = 30;

static double seconds_now() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

static void draw(progress_bar *bar, int32_t percent) {
  int filled = percent < 0 ? 0 : percent > 100 ? WIDTH : percent * WIDTH / 100;
  char cells[WIDTH + 1];
  for (int i = 0; i < WIDTH; ++i) cells[i] = i < filled ? '#' : '.';
  cells[WIDTH] = '\0';
  fprintf(bar->out, "\r\033[Kgeturl %3d%% [%s]", static_cast<int>(percent), cells);
  fflush(bar->out);
  bar->shown = true;
  bar->drawn = percent;
  bar->drawn_at = seconds_now();
}

progress_bar progress_start(FILE *out) {
  progress_bar bar = {out, 0, 0, false, 0, 0.0};
  if (out) {
    fprintf(out, "\r\033[Kgeturl: downloading, size unknown");
    fflush(out);
  }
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
  if (bar->out) {
    fprintf(bar->out, "\r\033[K");
    fflush(bar->out);
  }
}
