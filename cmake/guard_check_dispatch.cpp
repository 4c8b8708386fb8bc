/* guard_check_dispatch.cpp: for test builds only (GETURL_CHECKING_DISPATCH,
 * cmake/mingw.cmake), a Control Flow Guard dispatcher that checks what
 * Windows checks and wine does not. Every guarded indirect call of a
 * binary goes through its __guard_dispatch_icall_fptr with the target in
 * rax; load_config.s points that at geturl_checking_dispatch in such a
 * build (Windows' loader would put its own checking dispatcher there for a
 * guarded process). This one finds the module the target lies in, and
 * where that module is marked GUARD_CF, looks the target up in the
 * module's table of valid call targets (its load configuration's
 * GuardCFFunctionTable, sorted by address); a target that is missing ends
 * the process by fast fail, as Windows does (status 0xC0000409), after
 * saying which call it was. A target outside any module, or in a module
 * without the guard, passes, as on Windows. Compiled without guard checks
 * of its own (-mguard=cf-nochecks): it must not call itself. */
#include <windows.h>
#include <cstdint>
#include <cstdio>
#include <cstring>

/* The fields of IMAGE_LOAD_CONFIG_DIRECTORY64 that the guard uses, by
 * their offsets (mingw-w64 10's winnt.h lacks them). */
enum {
  config_size_needed = 0x94,
  config_function_table = 0x80,
  config_function_count = 0x88,
  config_guard_flags = 0x90,
};

static std::uint64_t read_u64(const unsigned char *at) {
  uint64_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

static std::uint32_t read_u32(const unsigned char *at) {
  uint32_t value;
  memcpy(&value, at, sizeof value);
  return value;
}

/* Whether Windows would let a guarded call go to TARGET. */
static int valid_target(const void *target) {
  HMODULE module;
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                              GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCWSTR)target, &module))
    return 1; /* no module's: not a table's to judge */
  const unsigned char *base = (const unsigned char *)module;
  const IMAGE_NT_HEADERS64 *nt =
      (const IMAGE_NT_HEADERS64 *)(base + ((const IMAGE_DOS_HEADER *)base)->e_lfanew);
  if (!(nt->OptionalHeader.DllCharacteristics & IMAGE_DLLCHARACTERISTICS_GUARD_CF))
    return 1;
  const IMAGE_DATA_DIRECTORY *directory =
      &nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
  if (!directory->VirtualAddress)
    return 0;
  const unsigned char *config = base + directory->VirtualAddress;
  if (read_u32(config) < config_size_needed)
    return 0;
  const unsigned char *table = (const unsigned char *)(uintptr_t)read_u64(config + config_function_table);
  uint64_t count = read_u64(config + config_function_count);
  size_t stride = 4 + ((read_u32(config + config_guard_flags) >> 28) & 0xF);
  uint32_t rva = (uint32_t)((const unsigned char *)target - base);
  uint64_t low = 0, high = count;
  while (low < high) {
    uint64_t middle = low + (high - low) / 2;
    uint32_t entry = read_u32(table + middle * stride);
    if (entry == rva)
      return 1;
    if (entry < rva)
      low = middle + 1;
    else
      high = middle;
  }
  return 0;
}

/* Called by the dispatcher below with the target; returns only when the
 * call may go on. */
extern "C" void geturl_check_guarded_call(const void *target) {
  if (valid_target(target))
    return;
  HMODULE module = NULL;
  wchar_t name[MAX_PATH] = L"?";
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                             GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         (LPCWSTR)target, &module))
    GetModuleFileNameW(module, name, MAX_PATH);
  fprintf(stderr,
          "guard check: a guarded indirect call to %p (%ls+0x%llx) goes to no valid call "
          "target of that module: Windows would end the process here (0xC0000409)\n",
          target, name,
          (unsigned long long)((const unsigned char *)target - (const unsigned char *)module));
  fflush(stderr);
  /* FAST_FAIL_GUARD_ICALL_CHECK_FAILURE (10), as Windows' own check. */
  __asm__ volatile("int $0x29" ::"c"(10));
  __builtin_unreachable();
}

/* The dispatcher: the target in rax, the call's arguments in rcx, rdx,
 * r8, r9 and xmm0-xmm3 (xmm4-xmm5 for vectorcall), all kept for the
 * target; entered with rsp at 8 modulo 16. */
__asm__(
    "  .text\n"
    "  .globl geturl_checking_dispatch\n"
    "  .p2align 4\n"
    "geturl_checking_dispatch:\n"
    "  push %rax\n"
    "  push %rcx\n"
    "  push %rdx\n"
    "  push %r8\n"
    "  push %r9\n"
    "  push %r10\n"
    "  push %r11\n"
    "  sub $0x80, %rsp\n"
    "  movdqu %xmm0, 0x20(%rsp)\n"
    "  movdqu %xmm1, 0x30(%rsp)\n"
    "  movdqu %xmm2, 0x40(%rsp)\n"
    "  movdqu %xmm3, 0x50(%rsp)\n"
    "  movdqu %xmm4, 0x60(%rsp)\n"
    "  movdqu %xmm5, 0x70(%rsp)\n"
    "  mov %rax, %rcx\n"
    "  call geturl_check_guarded_call\n"
    "  movdqu 0x20(%rsp), %xmm0\n"
    "  movdqu 0x30(%rsp), %xmm1\n"
    "  movdqu 0x40(%rsp), %xmm2\n"
    "  movdqu 0x50(%rsp), %xmm3\n"
    "  movdqu 0x60(%rsp), %xmm4\n"
    "  movdqu 0x70(%rsp), %xmm5\n"
    "  add $0x80, %rsp\n"
    "  pop %r11\n"
    "  pop %r10\n"
    "  pop %r9\n"
    "  pop %r8\n"
    "  pop %rdx\n"
    "  pop %rcx\n"
    "  pop %rax\n"
    "  jmp *%rax\n");
