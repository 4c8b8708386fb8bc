// security_cookie: loads each DLL it is given and says whether the system's
// loader drew the stack cookie that the DLL's load configuration names, as
// it does for a cookie that still holds the fixed first value; and the
// same of this program itself, which is built as the binaries that ship.
// Prints "NAME: cookie drawn" or what is wrong; exits 1 if anything is.
// Usage: security_cookie DLL...
#include <stdint.h>
#include <stdio.h>
#include <windows.h>

static const uint64_t FIRST_VALUE = 0x00002B992DDFA232ULL;

// What is wrong with the cookie of a loaded module, or nullptr.
static const char *cookie_fault(HMODULE module) {
  const unsigned char *base = reinterpret_cast<const unsigned char *>(module);
  const IMAGE_DOS_HEADER *dos = reinterpret_cast<const IMAGE_DOS_HEADER *>(base);
  const IMAGE_NT_HEADERS64 *nt = reinterpret_cast<const IMAGE_NT_HEADERS64 *>(base + dos->e_lfanew);
  const IMAGE_DATA_DIRECTORY &entry =
      nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_LOAD_CONFIG];
  if (entry.VirtualAddress == 0) return "no load configuration";
  const IMAGE_LOAD_CONFIG_DIRECTORY64 *config =
      reinterpret_cast<const IMAGE_LOAD_CONFIG_DIRECTORY64 *>(base + entry.VirtualAddress);
  if (config->SecurityCookie == 0) return "no stack cookie in its load configuration";
  uint64_t cookie = *reinterpret_cast<const uint64_t *>(config->SecurityCookie);
  if (cookie == FIRST_VALUE || cookie == 0) return "the stack cookie was not drawn";
  return nullptr;
}

static bool report(const char *name, HMODULE module) {
  const char *fault = cookie_fault(module);
  printf("%s: %s\n", name, fault ? fault : "cookie drawn");
  return fault == nullptr;
}

int main(int argc, char **argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: security_cookie DLL...\n");
    return 2;
  }
  bool all = report("security_cookie.exe", GetModuleHandleA(nullptr));
  for (int i = 1; i < argc; i++) {
    HMODULE module = LoadLibraryA(argv[i]);
    if (module == nullptr) {
      printf("%s: cannot be loaded (error %lu)\n", argv[i], GetLastError());
      all = false;
      continue;
    }
    all = report(argv[i], module) && all;
  }
  return all ? 0 : 1;
}
