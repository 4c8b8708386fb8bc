// version_info: prints what a Windows binary's version resource says, as
// the Details page of its Properties shows it: the fixed file version, then
// one "NAME: VALUE" line for each string of its first translation.
// Usage: version_info FILE
#include <stdio.h>
#include <windows.h>

#include <vector>

static const char *const NAMES[] = {"ProductName",  "ProductVersion",   "FileVersion",
                                    "FileDescription", "InternalName", "OriginalFilename",
                                    "LegalCopyright",  "Comments"};

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: version_info FILE\n");
    return 2;
  }
  DWORD unused = 0;
  DWORD size = GetFileVersionInfoSizeA(argv[1], &unused);
  std::vector<char> info(size ? size : 1);
  if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, info.data())) {
    fprintf(stderr, "version_info: no version resource in %s (error %lu)\n", argv[1],
            GetLastError());
    return 1;
  }
  void *value = nullptr;
  UINT length = 0;
  if (VerQueryValueA(info.data(), "\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const VS_FIXEDFILEINFO *fixed = static_cast<VS_FIXEDFILEINFO *>(value);
    printf("fixed: %u.%u.%u.%u\n", HIWORD(fixed->dwFileVersionMS),
           LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
           LOWORD(fixed->dwFileVersionLS));
  }
  if (!VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &length) ||
      length < 2 * sizeof(WORD)) {
    fprintf(stderr, "version_info: no translation in %s\n", argv[1]);
    return 1;
  }
  const WORD *translation = static_cast<WORD *>(value);  // language, code page
  for (const char *name : NAMES) {
    char path[128];
    snprintf(path, sizeof path, "\\StringFileInfo\\%04x%04x\\%s", translation[0],
             translation[1], name);
    if (VerQueryValueA(info.data(), path, &value, &length) && length > 0)
      printf("%s: %s\n", name, static_cast<const char *>(value));
  }
  return 0;
}
