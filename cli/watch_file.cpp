// watch_file.cpp: om-host's own look at the local file while geturl runs.
// The module tells the host a percentage, and nothing at all of a size it
// was not told; om-host looks at the file itself, from a thread of its
// own, so that the bar shows the bytes, the rate and the time moving.
//
// The file is the "LocalFile" given (counted from when it changes: until
// the module empties it, it holds what was there before), or else the
// generated name the module makes: a QZ_ file that appears, during the
// call, in the folder the run-time's _tempnam names when asked as the
// module asks it (local_name.h), or its fixed name where that gives none.
// An interrupt asks it last what the file holds.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

#include "../download/local_name.h"
#include "../platform/platform.h"  // device_at; _tempnam, where the run-time lacks it
#include "om_host.h"

namespace {

// The QZ_ names in `folder` (which ends in a separator), sorted.
std::vector<std::string> generated_names(const std::string &folder) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((folder + LOCAL_NAME_PREFIX "*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do names.push_back(found.cFileName);
    while (FindNextFileA(search, &found));
    FindClose(search);
  }
#else
  if (DIR *dir = opendir(folder.c_str())) {
    while (dirent *entry = readdir(dir))
      if (strncmp(entry->d_name, LOCAL_NAME_PREFIX, strlen(LOCAL_NAME_PREFIX)) == 0)
        names.push_back(entry->d_name);
    closedir(dir);
  }
#endif
  std::sort(names.begin(), names.end());
  return names;
}

// Under the watch's lock: finds the generated file if it is still unknown,
// and returns the bytes in the file, or -1 while there is none to count.
int64_t bytes_in_file(file_watch *watch) {
  if (watch->path.empty() && !watch->folder.empty()) {
    for (const std::string &name : generated_names(watch->folder))
      if (!std::binary_search(watch->before_names.begin(), watch->before_names.end(), name)) {
        watch->path = watch->folder + name;
        break;
      }
  }
  if (watch->path.empty()) return -1;
  file_state now = state_of(watch->path);
  if (!now.exists || !now.regular) return -1;  // a device or FIFO: no count
  if (!watch->changed && watch->before.exists && same_state(now, watch->before))
    return -1;  // not yet emptied by the module: still what was there
  watch->changed = true;
  return now.size;
}

}  // namespace

#ifdef _WIN32
namespace {

// What tells the file open at `handle` from every other: its volume's
// serial and its id, from FileIdInfo (Windows 8 and later), which needs no
// access right (a handle open only for writing, as a redirection's may
// be, has none to read attributes), else from GetFileInformationByHandle.
// False where neither tells.
bool identity(HANDLE handle, uint64_t *volume, std::string *id) {
  FILE_ID_INFO by_id;
  if (GetFileInformationByHandleEx(handle, FileIdInfo, &by_id, sizeof by_id)) {
    *volume = by_id.VolumeSerialNumber;
    id->assign(reinterpret_cast<const char *>(&by_id.FileId), sizeof by_id.FileId);
    return true;
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  *volume = info.dwVolumeSerialNumber;
  DWORD index[2] = {info.nFileIndexHigh, info.nFileIndexLow};
  id->assign(reinterpret_cast<const char *>(index), sizeof index);
  return true;
}

}  // namespace
#endif

file_state state_of(const std::string &path) {
#ifdef _WIN32
  if (device_at(path.c_str())) return {true, 0, 0, 0, false};  // never opened
  WIN32_FILE_ATTRIBUTE_DATA info;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &info)) return {};
  auto ticks = [](FILETIME time) {
    return static_cast<int64_t>((static_cast<uint64_t>(time.dwHighDateTime) << 32) |
                                time.dwLowDateTime);
  };
  int64_t size = static_cast<int64_t>((static_cast<uint64_t>(info.nFileSizeHigh) << 32) |
                                      info.nFileSizeLow);
  return {true, size, ticks(info.ftLastWriteTime),
          static_cast<uint64_t>(ticks(info.ftCreationTime)),
          !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))};
#else
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return {};
  return {true, static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec,
          static_cast<uint64_t>(info.st_ino), S_ISREG(info.st_mode)};
#endif
}

bool same_file_as(const std::string &path, int fd) {
#ifdef _WIN32
  // Only a file on a disk can be both: a console or a pipe is compared by
  // no name, and a pipe's name is never opened.
  HANDLE stream = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (stream == INVALID_HANDLE_VALUE || GetFileType(stream) != FILE_TYPE_DISK ||
      device_at(path.c_str()))
    return false;
  uint64_t stream_volume = 0, file_volume = 0;
  std::string stream_id, file_id;
  if (!identity(stream, &stream_volume, &stream_id)) return false;
  // Opened to read its identity only: its attributes, any sharing.
  HANDLE file = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  // The same id on the same volume. (wine gives the volume of a handle
  // inherited from a Linux redirection as 0: there the id alone tells.)
  bool same = identity(file, &file_volume, &file_id) && file_id == stream_id &&
              (file_volume == stream_volume || !file_volume || !stream_volume);
  CloseHandle(file);
  return same;
#else
  struct stat a, b;
  return fstat(fd, &a) == 0 && stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
         a.st_ino == b.st_ino;
#endif
}

bool same_state(const file_state &a, const file_state &b) {
  return a.exists == b.exists && a.size == b.size && a.changed == b.changed && a.id == b.id;
}

std::string generated_folder() {
  char *name = _tempnam(LOCAL_NAME_FOLDER, LOCAL_NAME_PREFIX);
  std::string folder;
  if (name && strlen(name) < LOCAL_NAME_SIZE) {  // a name that fits the module's buffer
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
  {
    std::lock_guard<std::mutex> hold(watch->lock);  // an interrupt may look already
    if (!local_file) watch->folder = generated_folder();
    if (local_file || watch->folder.empty())
      watch->path = local_file ? *local_file : LOCAL_NAME_FALLBACK;
    else
      watch->before_names = generated_names(watch->folder);
    if (!watch->path.empty()) watch->before = state_of(watch->path);
  }
  if (watch->before.exists && !watch->before.regular) progress_uncounted(bar);
  if (!bar->out) return;  // no bar: one look at the end will do
  // Often: the module writes the file about once a second, and the rate
  // is counted from when it grew.
  watch->thread = std::thread([watch, bar] {
    std::unique_lock<std::mutex> wait(watch->lock);
    do progress_file_bytes(bar, bytes_in_file(watch));
    while (!watch->stop.wait_for(wait, std::chrono::milliseconds(50),
                                 [watch] { return watch->stopped; }));
  });
}

void watch_stop(file_watch *watch, progress_bar *bar) {
  {
    std::lock_guard<std::mutex> hold(watch->lock);
    watch->stopped = true;
  }
  watch->stop.notify_all();
  if (watch->thread.joinable()) watch->thread.join();
  // The looks while the module wrote lag what it received by up to its
  // second; this one, after it closed the file, does not: the bar's last
  // line shows the bytes of the finished download.
  std::lock_guard<std::mutex> hold(watch->lock);
  progress_file_bytes(bar, bytes_in_file(watch));
}

std::string watch_last_look(file_watch *watch, file_state *before, file_state *now) {
  std::lock_guard<std::mutex> hold(watch->lock);
  bytes_in_file(watch);  // finds a generated file made late
  *before = watch->before;
  *now = watch->path.empty() ? file_state{} : state_of(watch->path);
  return watch->path;
}
