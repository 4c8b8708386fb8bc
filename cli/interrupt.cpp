// interrupt.cpp: an interrupt while the download runs. On Linux SIGINT,
// SIGTERM and SIGHUP; on Windows Ctrl-C, Ctrl-Break and closing the
// console. Every byte that had arrived is put into the file, the bar is
// cleared, one line says what the file holds now, and om-host ends: on
// Linux by the same signal, its action put back to the default, so that
// the shell sees 128 + N and a loop around om-host stops; on Windows with
// exit status 128 + the C signal's number (130, 149, 129).
//
// None of this runs in a signal handler. On Linux the signals are blocked
// in every thread and taken by a thread of om-host's own, with sigwait;
// Windows runs a console control handler on a thread of its own. Either
// may take locks, look at the file and compose its words as it goes.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <unistd.h>
#endif

#include <atomic>
#include <string>
#include <thread>

#include "om_host.h"

namespace {

file_watch *watched = nullptr;
progress_bar *drawn = nullptr;

// What the line says of the file, from a last look at it.
std::string what_the_file_holds() {
  file_state before{false, 0, 0, 0}, now{false, 0, 0, 0};
  std::string path = watch_last_look(watched, &before, &now);
  if (path.empty() || !now.exists) return "nothing had arrived, and no file was made";
  if (before.exists && same_state(before, now))
    return "nothing had arrived, and " + path + " was left as it was";
  if (now.size == 0) return path + " is empty: nothing had arrived";
  return path + " holds the " + std::to_string(now.size) + " bytes that had arrived";
}

// Puts what arrived into the file, clears the bar (and `echoed` columns of
// a "^C"), and says so; the caller then ends om-host.
void stop_download(int echoed) {
  // The module writes the file through a stream of the process's C
  // run-time: flushing every stream puts its last bytes in the file.
  fflush(nullptr);
  std::string line = "om-host: download interrupted; " + what_the_file_holds() + "\n";
  progress_abandon(drawn, echoed);
  write_now(2, line.data(), line.size());
}

#ifdef _WIN32
BOOL WINAPI on_console_event(DWORD event) {
  int number = event == CTRL_C_EVENT       ? SIGINT
               : event == CTRL_BREAK_EVENT ? SIGBREAK
               : event == CTRL_CLOSE_EVENT ? 1  // as SIGHUP
                                           : 0;
  if (!number) return FALSE;  // a log-off or shut-down: the system's way
  stop_download(event == CTRL_C_EVENT && _isatty(2) ? 2 : 0);
  ExitProcess(static_cast<UINT>(128 + number));
}
#else
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
sigset_t caught, mask_before;
int wake_up = 0;  // one of the signals caught, sent to end the waiter
const int WAKE_UP_VALUE = 0x6f6d;  // and the value it carries
std::thread waiter;
std::atomic<bool> releasing{false};

void wait_for_signals() {
  siginfo_t info;
  for (;;) {
    int number = sigwaitinfo(&caught, &info);
    if (number < 0) continue;
    // om-host's own wake-up at the end of the download.
    if (releasing && info.si_code == SI_QUEUE && info.si_pid == getpid() &&
        info.si_value.sival_int == WAKE_UP_VALUE)
      return;
    // A typed Ctrl-C: the terminal echoed "^C" after the bar.
    stop_download(number == SIGINT && info.si_code == SI_KERNEL && isatty(2) ? 2 : 0);
    signal(number, SIG_DFL);
    raise(number);  // pending here until unblocked
    pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
    _exit(128 + number);  // not reached: the signal ends the process
  }
}
#endif

}  // namespace

void catch_interrupts(file_watch *watch, progress_bar *bar) {
  watched = watch;
  drawn = bar;
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, TRUE);
#else
  // A signal the caller ignores (a job started with nohup, say) stays so.
  sigemptyset(&caught);
  wake_up = 0;
  for (int number : SIGNALS) {
    struct sigaction action;
    if (sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
      sigaddset(&caught, number);
      if (!wake_up) wake_up = number;
    }
  }
  // Blocked before any other thread starts: each inherits the mask.
  pthread_sigmask(SIG_BLOCK, &caught, &mask_before);
  releasing = false;
  if (wake_up) waiter = std::thread(wait_for_signals);
#endif
}

void release_interrupts() {
#ifdef _WIN32
  SetConsoleCtrlHandler(on_console_event, FALSE);
#else
  if (waiter.joinable()) {
    releasing = true;
    union sigval value;
    value.sival_int = WAKE_UP_VALUE;
    pthread_sigqueue(waiter.native_handle(), wake_up, value);
    waiter.join();
  }
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
#endif
}
