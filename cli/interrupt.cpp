// interrupt.cpp: an interrupt while the download runs. On Linux SIGINT,
// SIGTERM and SIGHUP; on Windows Ctrl-C, Ctrl-Break and closing the
// console. Every byte that had arrived is put into the file, the bar is
// cleared, one line says what the file holds, and om-host ends: on
// Linux by the same signal, its action put back to the default, so that
// the shell sees 128 + N and a loop around om-host stops; on Windows with
// exit status 128 + the C signal's number (130, 149, 129).
//
// None of this runs in a signal handler. On Linux the signals are blocked
// in every thread and taken by a thread of om-host's own, with sigwait;
// Windows runs a console control handler on a thread of its own. Either
// may take locks, look at the file and compose its words as it goes.
//
// The module writes the file from the thread that called geturl, and goes
// on writing while the interrupt is handled. So that the line counts what
// the file will hold, that thread is first held still where it writes
// nothing: in its next progress report (the module reports at every one of
// libcurl's progress calls once a size is announced, also about once a
// second while nothing arrives), or once geturl has returned. Where it
// cannot be held (no size announced: the module then reports nothing; or
// no report within two seconds), the line says "at least".
//
// The interrupt never waits on a lock the transfer may hold. The module's
// write to a pipe or device whose reader stopped reading blocks for good,
// holding its stream's lock: the streams are flushed on a thread of their
// own, waited for a second at most, and om-host ends whether or not that
// flush came back. And once the first interrupt is taken, a second one
// ends om-host at once: on Linux the thread that took it no longer blocks
// the signals, whose action is the default; on Windows the second event's
// handler ends the process.
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "om_host.h"

namespace {

file_watch *watched = nullptr;
progress_bar *drawn = nullptr;

// Where the download's thread and an interrupt meet; all under `gate`.
std::mutex gate;
std::condition_variable gate_moved;
bool interrupting = false;  // an interrupt is ending om-host
bool running = false;       // geturl runs: the module may write the file
bool reporting = false;     // the module has reported: it will again
bool held = false;          // the download's thread waits at the gate

// How long an interrupt waits for the module's next report: libcurl's
// progress calls come about once a second while nothing arrives.
const std::chrono::milliseconds REPORT_WAIT(2000);
// How long it waits for the streams to be flushed: a regular file takes
// the module's last buffer (256 KiB) in far less.
const std::chrono::milliseconds FLUSH_WAIT(1000);

// Called by the download's thread, under `gate`, once an interrupt is under
// way: it waits there until om-host ends.
void hold_here(std::unique_lock<std::mutex> &hold) {
  held = true;
  gate_moved.notify_all();
  for (;;) gate_moved.wait(hold);
}

// Holds the download's thread still, where it can be; true when nothing
// more will be written to the file.
bool hold_the_download() {
  std::unique_lock<std::mutex> hold(gate);
  interrupting = true;
  if (running && reporting)
    gate_moved.wait_for(hold, REPORT_WAIT, [] { return held || !running; });
  return held || !running;
}

// Puts what the module's stream still holds into the file: flushes every
// stream of the process's C run-time (the module writes through one of
// those), on a thread of its own, for FLUSH_WAIT at most. True when the
// flush came back; false when it may still be waiting on a stream's lock
// or a write (a pipe or device nobody reads), or no thread could be made.
bool flushed_in_time() {
  struct flush {
    std::mutex lock;
    std::condition_variable over;
    bool done = false;
  };
  auto state = std::make_shared<flush>();  // the flusher's too, should it outlast this
  try {
    std::thread([state] {
      fflush(nullptr);
      std::lock_guard<std::mutex> hold(state->lock);
      state->done = true;
      state->over.notify_all();
    }).detach();
  } catch (const std::system_error &) {
    return false;
  }
  std::unique_lock<std::mutex> hold(state->lock);
  return state->over.wait_for(hold, FLUSH_WAIT, [&] { return state->done; });
}

// What the line says of the file, from a last look at it; `held`: nothing
// more will be written to it; `flushed`: what the module's stream held
// went into it.
std::string what_the_file_holds(bool held, bool flushed) {
  file_state before{}, now{};
  std::string path = watch_last_look(watched, &before, &now);
  if (path.empty() || !now.exists) return "nothing had arrived, and no file was made";
  // A device or FIFO keeps no count of what went in (/dev/null's size
  // stays 0): say only where it went.
  if (!now.regular)
    return flushed ? "what had arrived went into " + path
                   : "part of what had arrived went into " + path +
                         "; the rest was still being written to it";
  if (before.exists && same_state(before, now))
    return flushed ? "nothing had arrived, and " + path + " was left as it was"
                   : "nothing of what had arrived had reached " + path + " yet";
  if (now.size == 0 && flushed) return path + " is empty: nothing had arrived";
  if (!held || !flushed)  // the module may write on: a floor
    return path + " holds at least " + std::to_string(now.size) + " bytes of what had arrived";
  return path + " holds the " + std::to_string(now.size) + " bytes that had arrived";
}

// Puts what arrived into the file, clears the bar (and `echoed` columns of
// a "^C"), and says so; the caller then ends om-host.
void stop_download(int echoed) {
  bool held = hold_the_download();
  bool flushed = flushed_in_time();
  std::string line =
      message_line("download interrupted; %s", what_the_file_holds(held, flushed).c_str());
  progress_abandon(drawn, echoed);
  write_now(2, line.data(), line.size());
}

#ifdef _WIN32
bool released = false;  // release_interrupts has begun: main ends om-host

// Ends om-host with `status` now: no library's clean-up runs, as one
// might wait on a stream's lock that a blocked write holds.
[[noreturn]] void end_now(int status) {
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(status));
  ExitProcess(static_cast<UINT>(status));  // not reached
}

BOOL WINAPI on_console_event(DWORD event) {
  int number = event == CTRL_C_EVENT       ? SIGINT
               : event == CTRL_BREAK_EVENT ? SIGBREAK
               : event == CTRL_CLOSE_EVENT ? 1  // as SIGHUP
                                           : 0;
  if (!number) return FALSE;  // a log-off or shut-down: the system's way
  {
    std::unique_lock<std::mutex> hold(gate);
    // The download is over and main is about to return: it ends om-host.
    if (released) return TRUE;
    // A second event while the first is under way ends om-host at once.
    if (interrupting) end_now(128 + number);
    interrupting = true;  // taken here, with the check: main waits for it
  }
  stop_download(event == CTRL_C_EVENT && _isatty(2) ? 2 : 0);
  end_now(128 + number);
}
#else
const int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
sigset_t caught, mask_before;
int wake_up = 0;  // one of the signals caught, sent to end the waiter
const int WAKE_UP_VALUE = 0x6f6d;  // and the value it carries
std::thread waiter;
std::atomic<bool> releasing{false};

// Whether `info` is om-host's own wake-up, once releasing: as sent, or with
// what it carried lost (the system keeps a signal but drops its value when
// the user's limit of pending signals is reached; a signal from another
// process names that process).
bool is_wake_up(int number, const siginfo_t &info) {
  if (!releasing || number != wake_up) return false;
  if (info.si_code == SI_QUEUE)
    return info.si_pid == getpid() && info.si_value.sival_int == WAKE_UP_VALUE;
  return info.si_code == SI_USER && info.si_pid == 0;
}

void wait_for_signals() {
  siginfo_t info;
  // Should the wake-up not be sent at all, the waiter still ends: it
  // looks at `releasing` five times a second.
  const struct timespec a_while = {0, 200 * 1000 * 1000};
  for (;;) {
    int number = sigtimedwait(&caught, &info, &a_while);
    if (number < 0) {
      if (releasing) return;
      continue;
    }
    if (is_wake_up(number, info)) return;  // the download is over
    // From here a second signal ends om-host at once, by that signal:
    // their action is the default, and this thread no longer blocks them.
    for (int each : SIGNALS)
      if (sigismember(&caught, each)) signal(each, SIG_DFL);
    pthread_sigmask(SIG_UNBLOCK, &caught, nullptr);
    // A typed Ctrl-C: the terminal echoed "^C" after the bar.
    stop_download(number == SIGINT && info.si_code == SI_KERNEL && isatty(2) ? 2 : 0);
    raise(number);  // ends the process, by this signal
    _exit(128 + number);  // not reached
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

void download_running(bool now_running) {
  std::unique_lock<std::mutex> hold(gate);
  if (interrupting) hold_here(hold);  // before the call, or once it returned
  running = now_running;
}

void hold_if_interrupted() {
  std::unique_lock<std::mutex> hold(gate);
  reporting = true;
  if (interrupting) hold_here(hold);
}

void release_interrupts() {
#ifdef _WIN32
  {
    // A handler already under way uses the watch and the bar, and ends
    // om-host itself: main waits for it rather than return under it.
    std::unique_lock<std::mutex> hold(gate);
    released = true;
    while (interrupting) gate_moved.wait(hold);
  }
  SetConsoleCtrlHandler(on_console_event, FALSE);
#else
  if (waiter.joinable()) {
    releasing = true;
    union sigval value;
    value.sival_int = WAKE_UP_VALUE;
    if (pthread_sigqueue(waiter.native_handle(), wake_up, value) != 0) {
      // Not sent (no room for it): no signal will come, and the join does
      // not wait for one; the waiter sees `releasing` at its next look,
      // within a fifth of a second, and ends.
    }
    waiter.join();
  }
  pthread_sigmask(SIG_SETMASK, &mask_before, nullptr);
#endif
}
