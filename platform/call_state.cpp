/*
** call_state.cpp: what a call of geturl needs of the system beyond its
** files: a clock, and which download this thread's call is running.
** libcurl calls the progress reporter with no context of its own, and the
** reporter keeps the file current, so it finds the call's target here: a
** per-thread slot, so that calls on several threads at once each see
** their own, set only while a call runs.
**
** On Linux that is a thread_local. On Windows it is the system's own
** thread-local storage, whatever the compiler (mingw-w64's GCC emulates a
** thread_local through its pthread library): one index, taken when first
** needed and given back when the module is unloaded.
*/
#include "platform.h"

#ifdef _WIN32
#include <windows.h>

long long milliseconds_now(void) {
  return static_cast<long long>(GetTickCount64());
}

static INIT_ONCE slot_taken = INIT_ONCE_STATIC_INIT;
static DWORD slot = TLS_OUT_OF_INDEXES;

static BOOL CALLBACK take_slot(PINIT_ONCE, PVOID, PVOID *) {
  slot = TlsAlloc();
  return TRUE;
}

void *running_download(void) {
  return slot == TLS_OUT_OF_INDEXES ? nullptr : TlsGetValue(slot);
}

void set_running_download(void *download) {
  InitOnceExecuteOnce(&slot_taken, take_slot, nullptr, nullptr);
  if (slot != TLS_OUT_OF_INDEXES) /* without one, the file is current at the end */
    TlsSetValue(slot, download);
}

/* The run-time's entry point calls this one. At FreeLibrary (`reserved`
** null) the index goes back; at the process's end nothing need be. */
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_DETACH && !reserved && slot != TLS_OUT_OF_INDEXES)
    TlsFree(slot);
  return TRUE;
}
#else
#include <time.h>

long long milliseconds_now(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

static thread_local void *running = nullptr;

void *running_download(void) {
  return running;
}

void set_running_download(void *download) {
  running = download;
}
#endif
