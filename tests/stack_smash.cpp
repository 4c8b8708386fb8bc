// stack_smash: shows that a smashed stack ends a process built as the
// binaries that ship at once, whatever exception handlers it has. Without
// an argument it runs itself once for each way a stack is overrun, as a
// child with a vectored exception handler installed that would catch the
// failure and exit 3, and prints "WAY: exit 0xNNNNNNNN" for each; it exits
// 0 when every child ended with 0xC0000409 (STATUS_STACK_BUFFER_OVERRUN),
// 1 otherwise. The ways:
//   guard    a buffer written past its end, over the stack guard, which
//            the function's check finds as it returns (__stack_chk_fail)
//   fortify  a fortified memcpy told a length beyond its buffer (__chk_fail)
// Usage: stack_smash [guard|fortify]
#include <stdio.h>
#include <string.h>
#include <windows.h>

static const char *const WAYS[] = {"guard", "fortify"};

static LONG CALLBACK swallow(EXCEPTION_POINTERS *exception) {
  printf("caught exception 0x%08lX\n",
         static_cast<unsigned long>(exception->ExceptionRecord->ExceptionCode));
  fflush(stdout);
  ExitProcess(3);
}

// How many bytes to write, from the command line, so that the compiler
// cannot see that they do not fit.
static size_t length = 64;

__attribute__((noinline)) static void overrun_guard() {
  char buffer[16];
  volatile char *p = buffer;
  for (size_t i = 0; i < length; i++) p[i] = 'x';
  printf("%c\n", buffer[0]);
}

__attribute__((noinline)) static void overrun_fortified() {
  char buffer[16];
  static const char source[64] = {'x'};
  __builtin___memcpy_chk(buffer, source, length, __builtin_object_size(buffer, 0));
  printf("%c\n", buffer[0]);
}

static int run(const char *way) {
  AddVectoredExceptionHandler(1, swallow);
  if (strcmp(way, "guard") == 0) {
    overrun_guard();
  } else if (strcmp(way, "fortify") == 0) {
    overrun_fortified();
  } else {
    fprintf(stderr, "usage: stack_smash [guard|fortify]\n");
    return 2;
  }
  printf("%s: returned\n", way);
  return 4;
}

int main(int argc, char **argv) {
  if (argc > 1) return run(argv[1]);
  char self[MAX_PATH];
  GetModuleFileNameA(nullptr, self, sizeof self);
  bool all = true;
  for (const char *way : WAYS) {
    char command[MAX_PATH + 32];
    snprintf(command, sizeof command, "\"%s\" %s", self, way);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION child = {};
    if (!CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &child)) {
      printf("%s: cannot start (error %lu)\n", way, GetLastError());
      all = false;
      continue;
    }
    WaitForSingleObject(child.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(child.hProcess, &code);
    CloseHandle(child.hThread);
    CloseHandle(child.hProcess);
    printf("%s: exit 0x%08lX\n", way, static_cast<unsigned long>(code));
    all = all && code == STATUS_STACK_BUFFER_OVERRUN;
  }
  return all ? 0 : 1;
}
