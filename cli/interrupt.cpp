// interrupt.cpp: Ctrl-C and SIGTERM while the download runs. The handler
// clears the progress bar, says that the download was interrupted and
// which file may hold part of it, and exits with 128 + the signal's
// number. Everything it writes is composed beforehand: a signal handler
// may only write.
#include <signal.h>
#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#else
#include <unistd.h>
#endif

#include "om_host.h"

namespace {

// Two texts, so that a new one is composed while the handler may still
// read the other; `current` says which the handler writes.
char interrupt_text[2][1024];
volatile sig_atomic_t interrupt_length[2] = {0, 0};
volatile sig_atomic_t current = 0;
progress_bar *volatile interrupted_bar = nullptr;
volatile sig_atomic_t stderr_is_terminal = 0;

const int SIGNALS[] = {SIGINT, SIGTERM};
void (*previous[2])(int) = {SIG_DFL, SIG_DFL};

void on_interrupt(int signal_number) {
  // A terminal shows a typed Ctrl-C as "^C" where the cursor is: after the
  // bar, or at the start of the line when there is none. Rub it out too.
  if (stderr_is_terminal) progress_erase_now(interrupted_bar, signal_number == SIGINT ? 2 : 0);
  int which = current;
  write_now(2, interrupt_text[which], static_cast<size_t>(interrupt_length[which]));
  _exit(128 + signal_number);
}

}  // namespace

void interrupt_names(const std::string &partial) {
  std::string text = "om-host: download interrupted; " + partial + " may hold part of it\n";
  int next = 1 - current;
  interrupt_length[next] =
      static_cast<sig_atomic_t>(text.copy(interrupt_text[next], sizeof interrupt_text[next] - 1));
  current = next;
}

void catch_interrupts(const std::string &partial, progress_bar *bar) {
  interrupt_names(partial);
  interrupted_bar = bar;
  stderr_is_terminal = isatty(2);
  // A signal the caller ignores (a job started with nohup, say) stays so.
  for (int i = 0; i < 2; ++i) {
    previous[i] = signal(SIGNALS[i], on_interrupt);
    if (previous[i] == SIG_IGN) signal(SIGNALS[i], SIG_IGN);
  }
}

void release_interrupts() {
  for (int i = 0; i < 2; ++i)
    if (previous[i] != SIG_ERR) signal(SIGNALS[i], previous[i]);
  interrupted_bar = nullptr;
}
