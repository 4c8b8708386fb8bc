// watch_file.cpp: om-host's own look at the local file while geturl runs.
// The module tells the host a percentage, and nothing at all of a size it
// was not told; om-host looks at the file itself, from a thread of its
// own, so that the bar shows the bytes, the rate and the time moving.
//
// The file is the "LocalFile" given (counted from when it changes: until
// the module empties it, it holds what was there before), or else the
// generated name the module makes: a QZ_ file that appears, during the
// call, in the folder the run-time's _tempnam names when asked as the
// module asks it. Once found, the interrupt message names it too.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#endif

#include "../platform/platform.h"  // _tempnam, where the run-time lacks it
#include "om_host.h"

namespace {

file_state state_of(const std::string &path) {
#ifdef _WIN32
  struct _stat64 info;
  if (_stat64(path.c_str(), &info) != 0) return {false, 0, 0};
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {false, 0, 0};
#endif
  return {true, static_cast<int64_t>(info.st_size), static_cast<int64_t>(info.st_mtime)};
}

// The QZ_ names in `folder` (which ends in a separator), sorted.
std::vector<std::string> generated_names(const std::string &folder) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + "QZ_*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
#else
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir))
      if (strncmp(entry->d_name, "QZ_", 3) == 0) names.push_back(entry->d_name);
    closedir(dir);
  }
#endif
  std::sort(names.begin(), names.end());
  return names;
}

// One look: finds the generated file if it is still unknown, and returns
// the bytes in the file, or -1 while there is none to count.
int64_t look(file_watch *watch) {
  if (watch->path.empty() && !watch->folder.empty()) {
    for (const std::string &name : generated_names(watch->folder))
      if (!std::binary_search(watch->before.begin(), watch->before.end(), name)) {
        watch->path = watch->folder + name;
        interrupt_names(watch->path);
        break;
      }
  }
  if (watch->path.empty()) return -1;
  file_state now = state_of(watch->path);
  if (!now.exists) return -1;
  if (watch->initial.exists && now.size == watch->initial.size &&
      now.changed == watch->initial.changed)
    return -1;  // not yet emptied by the module: still what was there
  watch->initial.exists = false;
  return now.size;
}

}  // namespace

std::string generated_folder() {
  char *name = _tempnam("\\", "QZ_");
  std::string folder;
  if (name && strlen(name) < 256) {  // a name that fits the module's buffer
    std::string path = name;
#ifdef _WIN32
    size_t separator = path.find_last_of("\\/");
#else
    size_t separator = path.find_last_of('/');
#endif
    if (separator != std::string::npos) folder = path.substr(0, separator + 1);
  }
  free(name);
  return folder;
}

void watch_start(file_watch *watch, const std::optional<std::string> &local_file,
                 progress_bar *bar) {
  if (local_file) {
    watch->path = *local_file;
    watch->initial = state_of(*local_file);
  } else {
    watch->folder = generated_folder();
    if (!watch->folder.empty()) watch->before = generated_names(watch->folder);
  }
  if (!bar->out) return;  // no bar: one look at the end will do
  watch->thread = std::thread([watch, bar] {
    std::unique_lock<std::mutex> wait(watch->stopping);
    do progress_look(bar, look(watch));
    while (!watch->stop.wait_for(wait, std::chrono::milliseconds(250),
                                 [watch] { return watch->stopped; }));
  });
}

void watch_stop(file_watch *watch) {
  {
    std::lock_guard<std::mutex> hold(watch->stopping);
    watch->stopped = true;
  }
  watch->stop.notify_all();
  if (watch->thread.joinable()) watch->thread.join();
  look(watch);
}
