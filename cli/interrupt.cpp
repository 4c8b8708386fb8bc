// interrupt.cpp: Ctrl-C and SIGTERM while the download runs. The handler
// clears the progress bar, says that the download was interrupted and
// which "LocalFile" may hold part of it, and exits with 128 + the signal's
// number. Everything it writes is composed beforehand: a signal handler
// may only write.
#include <signal.h>
#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "om_host.h"

namespace {

char interrupt_text[1024];
volatile sig_atomic_t interrupt_length = 0;
progress_bar *volatile interrupted_bar = nullptr;

const int SIGNALS[] = {SIGINT, SIGTERM};
void (*previous[2])(int) = {SIG_DFL, SIG_DFL};

void on_interrupt(int signal_number) {
  if (interrupted_bar) progress_erase_now(interrupted_bar);
#ifdef _WIN32
  _write(2, interrupt_text, static_cast<unsigned>(interrupt_length));
#else
  ssize_t ignored = write(2, interrupt_text, static_cast<size_t>(interrupt_length));
  (void)ignored;
#endif
  _exit(128 + signal_number);
}

}  // namespace

void catch_interrupts(const options &opts, progress_bar *bar) {
  std::string text = "om-host: download interrupted";
  for (const parameter_arg &parameter : opts.parameters)
    if (parameter.name == "LocalFile") text += "; " + parameter.text + " may hold part of it";
  text += "\n";
  interrupt_length = static_cast<sig_atomic_t>(text.copy(interrupt_text, sizeof interrupt_text - 1));
  interrupted_bar = bar;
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
