// stack_check_fail.cpp: where the stack protector's checks go when they
// fail, in the Windows binaries built with LLVM (geturl.dll, om-host.exe,
// om.dll and the test programs): a function whose stack guard was
// overwritten (__stack_chk_fail), and a fortified call that would have
// written past its buffer (__chk_fail, which libssp's __memcpy_chk and the
// rest call). Linked into each binary ahead of libssp, whose own versions
// end in ud2, an ordinary exception that a host's __try/__except or
// vectored handler could catch and carry on from with a smashed stack.
// These end the process at once, as Visual C++'s /GS does: __fastfail with
// FAST_FAIL_STACK_COOKIE_CHECK_FAILURE, which no handler sees, and which
// Windows reports as status 0xC0000409 (STATUS_STACK_BUFFER_OVERRUN). On a
// Windows without fast fail (before 8), TerminateProcess with that status,
// which runs no handler either.
// The guard itself, __stack_chk_guard, is the load configuration's stack
// cookie (load_config.s), drawn by the loader; so nothing of libssp's
// ssp.o is linked.
#include <windows.h>

namespace {

[[noreturn]] void fail_fast() {
  if (IsProcessorFeaturePresent(PF_FASTFAIL_AVAILABLE)) {
    // __fastfail(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE), which mingw-w64's
    // headers do not declare for clang.
    __asm__ volatile("int $0x29" ::"c"(FAST_FAIL_STACK_COOKIE_CHECK_FAILURE) : "memory");
  }
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  __builtin_unreachable();
}

}  // namespace

// (declared as mingw-w64's string.h declares __chk_fail)
extern "C" __attribute__((noreturn)) void __stack_chk_fail() { fail_fast(); }
extern "C" __attribute__((noreturn)) void __chk_fail() { fail_fast(); }
