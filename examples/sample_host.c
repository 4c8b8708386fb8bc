/*
** sample_host.c: a host that loads the geturl module from a plug-in
** folder and calls it, written from geturl.h and docs/host-interface.md
** alone, with an object model of its own (sample_om.c).
**
**   sample_host PLUGIN_FOLDER URL LOCAL_FILE
**
** It calls geturl twice, for an object with "URL" and "LocalFile" and for
** one without a "URL", and prints each object afterwards. Exit status 0
** when the module loaded and the first download succeeded.
*/
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define MODULE_FILE "geturl.dll"
#else
#include <dlfcn.h>
#define MODULE_FILE "geturl.so"
#endif

#include "sample_om.h"

static void print_string(object_id object, const char *name) {
  char *text = NULL;
  /* The copy is ours to free: same C run-time as the module's. */
  if (OMget_name_str_val(object, OMstr_to_name(name), &text, 0) == 1 && text) {
    printf("  %-10s %s\n", name, text);
    free(text);
  } else {
    printf("  %-10s (none)\n", name);
  }
}

static void print_object(int call, int32_t result, object_id object) {
  int32_t captured = 0, last = 0;
  int reports = om_take_reports(&last);
  printf("call %d: geturl returned %d\n", call, (int)result);
  print_string(object, "URL");
  print_string(object, "LocalFile");
  if (OMget_name_int_val(object, OMstr_to_name("captured"), &captured) == 1)
    printf("  %-10s %d\n", "captured", (int)captured);
  else
    printf("  %-10s (none)\n", "captured");
  print_string(object, "OutputFile");
  print_string(object, "status");
  if (reports > 0)
    printf("  %-10s last %d%%\n", "progress", (int)last);
  else
    printf("  %-10s none\n", "progress");
}

int main(int argc, char **argv) {
  char path[4096];
  geturl_function geturl;
  object_id download, without_url;
  int32_t status = 0, result;
  if (argc != 4) {
    fprintf(stderr, "usage: sample_host PLUGIN_FOLDER URL LOCAL_FILE\n");
    return 2;
  }
  snprintf(path, sizeof path, "%s/%s", argv[1], MODULE_FILE);

  /* This program links its om (om.dll, libom.so), so that is loaded
  ** before the module: geturl.dll imports om.dll by name and gets this
  ** one; geturl.so takes the OM operations from this process. */
#ifdef _WIN32
  HMODULE module = LoadLibraryA(path);
  geturl = module ? (geturl_function)(void *)GetProcAddress(module, "geturl") : NULL;
#else
  void *module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  geturl = NULL;
  if (module) /* (POSIX's way to take a function's address from dlsym) */
    *(void **)&geturl = dlsym(module, "geturl");
#endif
  if (!geturl) {
    fprintf(stderr, "sample_host: cannot load geturl from %s\n", path);
    return 3;
  }

  download = om_new_object();
  OMset_name_str_val(download, OMstr_to_name("URL"), argv[2]);
  OMset_name_str_val(download, OMstr_to_name("LocalFile"), argv[3]);
  result = geturl(download, 8); /* 8: libcurl's process-wide set-up */
  print_object(1, result, download);
  OMget_name_int_val(download, OMstr_to_name("captured"), &status);

  without_url = om_new_object();
  result = geturl(without_url, 8);
  print_object(2, result, without_url);

#ifdef _WIN32
  FreeLibrary(module);
#else
  dlclose(module);
#endif
  return status == 1 ? 0 : 1;
}
