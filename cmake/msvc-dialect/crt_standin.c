/*
** crt_standin.c: the few pieces of Visual C++'s static run-time part that
** every /MD DLL links (in Visual C++ they come from vcruntime's start-up
** objects), for the MSVC-dialect lane, which has no Visual C++: the DLL's
** entry point, the /GS stack cookie and its check, and _fltused. This is
** not Visual C++'s code, only enough for clang-cl's geturl.dll to link and
** run under wine; a Visual C++ build never sees it.
*/
#include <windows.h>

/* The cookie (in load_config.s) holds this fixed value until the loader
** or the entry point draws one, as with Visual C++'s. */
#define DEFAULT_COOKIE ((UINT_PTR)0x00002B992DDFA232ULL)
extern UINT_PTR __security_cookie;
UINT_PTR __security_cookie_complement = ~DEFAULT_COOKIE;
int _fltused = 0x9875; /* the linker's sign that floating point is used */

/* Ends the process at once when a function's stack cookie was overwritten. */
void __cdecl __security_check_cookie(UINT_PTR cookie) {
  if (cookie != __security_cookie)
    __fastfail(2); /* FAST_FAIL_STACK_COOKIE_CHECK_FAILURE */
}

/* A cookie no one can guess beforehand: the time, the process and thread,
** and where the stack is. */
static void draw_cookie(void) {
  LARGE_INTEGER now;
  UINT_PTR cookie;
  QueryPerformanceCounter(&now);
  cookie = (UINT_PTR)now.QuadPart ^ ((UINT_PTR)GetCurrentProcessId() << 32) ^
           ((UINT_PTR)GetCurrentThreadId() << 16) ^ (UINT_PTR)&cookie;
  cookie &= 0x0000FFFFFFFFFFFFULL; /* as Visual C++'s: the top bytes zero */
  if (cookie == DEFAULT_COOKIE)
    cookie += 1;
  __security_cookie = cookie;
  __security_cookie_complement = ~cookie;
}

/* A DLL's own DllMain, where it has one; else this one, as Visual C++'s
** run-time supplies a default. */
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved);
BOOL WINAPI standin_dll_main(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  (void)instance;
  (void)reason;
  (void)reserved;
  return TRUE;
}
#pragma comment(linker, "/alternatename:DllMain=standin_dll_main")

BOOL WINAPI _DllMainCRTStartup(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH)
    draw_cookie();
  return DllMain(instance, reason, reserved);
}
