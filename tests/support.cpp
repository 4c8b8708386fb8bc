#include "support.h"

#include <curl/curl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <dirent.h>
#include <unistd.h>
#endif

const test_servers &servers() {
  static test_servers found = [] {
    test_servers s;
    const char *file = std::getenv("GETURL_SERVERS");
    std::string text = read_file(file ? file : "servers/servers.env").value_or("");
    size_t start = 0;
    // A line counts only once its newline is found, so a last line without one is ignored.
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
      std::string line = text.substr(start, end - start);
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "HTTP_PORT") s.http_port = std::stoi(value);
      if (key == "HTTPS_PORT") s.https_port = std::stoi(value);
      if (key == "SCRIPTED_PORT") s.scripted_port = std::stoi(value);
      if (key == "FTP_421_PORT") s.ftp_421_port = std::stoi(value);
      if (key == "PROXY_PORT") s.proxy_port = std::stoi(value);
      if (key == "DOCROOT") s.docroot = value;
    }
    return s;
  }();
  // This check stands outside the initializer, which runs once, so that every test asking for a
  // server fails, not just the first.
  if (found.http_port == 0)
    ADD_FAILURE() << "no servers: run through ctest, which starts them";
  return found;
}

static std::string url(const char *scheme, int port, const std::string &path) {
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + path;
}
std::string nginx_url(const std::string &path) {
  return url("http", servers().http_port, path);
}
std::string https_url(const std::string &path) {
  return url("https", servers().https_port, path);
}
std::string scripted_url(const std::string &path) {
  return url("http", servers().scripted_port, path);
}

// Starts 3, 10, 17 and wraps at 256: index 36 gives 255, index 37 gives 6. As 7 and 256 share no
// factor, each run of 256 bytes holds every byte value once, zero, CR and LF among them.
std::string pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

// A file that cannot be opened gives no value, while an empty file gives an empty string, so a
// test can tell the two apart. Binary mode keeps Windows from altering line ends.
std::optional<std::string> read_file(const std::string &path) {
  FILE *in = fopen(path.c_str(), "rb");
  if (!in) return std::nullopt;
  std::string bytes;
  char block[65536];
  for (size_t n; (n = fread(block, 1, sizeof block, in)) > 0;) bytes.append(block, n);
  fclose(in);
  return bytes;
}

void write_file(const std::string &path, const std::string &bytes) {
  FILE *out = fopen(path.c_str(), "wb");
  // A failed ASSERT leaves only this function; the calling test is marked failed but runs on.
  ASSERT_TRUE(out) << path;
  EXPECT_EQ(fwrite(bytes.data(), 1, bytes.size(), out), bytes.size()) << path;
  EXPECT_EQ(fclose(out), 0) << path;
}

std::string docroot_file(const std::string &name) {
  return read_file(servers().docroot + "/" + name).value_or("<missing>");
}

std::string file_url(const std::string &path) {
  std::string absolute = path;
  // An empty path counts as relative and so turns into the current directory plus a slash.
  bool relative = path.empty() || (path[0] != '/' && path[0] != '\\' &&
                                   (path.size() < 2 || path[1] != ':'));
  if (relative) absolute = current_dir() + "/" + path;
  std::replace(absolute.begin(), absolute.end(), '\\', '/');
  return (absolute[0] == '/' ? "file://" : "file:///") + absolute;
}

bool path_exists(const std::string &path) {
#ifdef _WIN32
  struct _stat info;
  return _stat(path.c_str(), &info) == 0;
#else
  struct stat info;
  // lstat does not follow links, so a dangling link exists, while the target it names does not.
  return lstat(path.c_str(), &info) == 0;
#endif
}

#ifdef _WIN32
// The wide form of a path, and back: the narrow calls stop at MAX_PATH
// characters, and the deep-directory test goes beyond.
static std::wstring wide(const std::string &path) {
  std::wstring text(path.size() + 1, L'\0');
  int length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &text[0],
                                   static_cast<int>(text.size()));
  // With -1 as the input length, the count returned includes the closing zero, which is dropped
  // here; a failed conversion returns 0 and gives an empty string.
  text.resize(length > 0 ? length - 1 : 0);
  return text;
}
static std::string narrow(const wchar_t *text) {
  char buffer[MAX_PATH * 4];
  int length = WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer,
                                   nullptr, nullptr);
  return length > 0 ? std::string(buffer, length - 1) : "";
}
#endif

// Sorted, because the system lists names in no promised order and tests compare the result with a
// fixed list. A directory that cannot be opened gives the same empty list as an empty one.
std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
#ifdef _WIN32
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW(wide(dir + "/*").c_str(), &found);
  if (listing == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = narrow(found.cFileName);
    if (name != "." && name != "..") names.push_back(name);
  } while (FindNextFileW(listing, &found));
  FindClose(listing);
#else
  DIR *listing = opendir(dir.c_str());
  if (!listing) return names;
  while (dirent *entry = readdir(listing))
    if (strcmp(entry->d_name, ".") != 0 && strcmp(entry->d_name, "..") != 0)
      names.push_back(entry->d_name);
  closedir(listing);
#endif
  std::sort(names.begin(), names.end());
  return names;
}

static bool is_dir(const std::string &path) {
#ifdef _WIN32
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
#else
  struct stat info;  // a link to a directory is a link, not a directory
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
#endif
}

// Works back to the nearest existing parent, then creates downwards: for "/a/b/c" with only "/a"
// there, the call for "/a/b" runs first. The result of the creating call is ignored, since the
// directory may exist already; the check at the end decides.
void make_dirs(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  if (slash != std::string::npos && slash > 0 && !is_dir(path.substr(0, slash)))
    make_dirs(path.substr(0, slash));
#ifdef _WIN32
  CreateDirectoryW(wide(path).c_str(), nullptr);
#else
  mkdir(path.c_str(), 0777);
#endif
  EXPECT_TRUE(is_dir(path)) << path;
}

// The contents go first, since only an empty directory can be removed. On Linux a link to a
// directory is itself unlinked, and what it points to is left alone.
void remove_tree(const std::string &path) {
  bool directory = is_dir(path);
  if (directory)
    for (const std::string &name : list_dir(path)) remove_tree(path + "/" + name);
#ifdef _WIN32
  if (directory)
    RemoveDirectoryW(wide(path).c_str());
  else
    DeleteFileW(wide(path).c_str());
#else
  if (directory)
    rmdir(path.c_str());
  else
    unlink(path.c_str());
#endif
}

std::string current_dir() {
  char buffer[4096];
  return getcwd(buffer, sizeof buffer) ? buffer : "";
}

void change_dir(const std::string &dir) { EXPECT_EQ(chdir(dir.c_str()), 0) << dir; }

// On Linux both must exist, and device and inode are compared, so links and different spellings
// match. On Windows only the full path texts are compared, ignoring case.
bool same_dir(const std::string &a, const std::string &b) {
#ifdef _WIN32
  char full_a[MAX_PATH], full_b[MAX_PATH];
  if (!_fullpath(full_a, a.c_str(), sizeof full_a) ||
      !_fullpath(full_b, b.c_str(), sizeof full_b))
    return false;
  return _stricmp(full_a, full_b) == 0;
#else
  struct stat info_a, info_b;
  return stat(a.c_str(), &info_a) == 0 && stat(b.c_str(), &info_b) == 0 &&
         info_a.st_dev == info_b.st_dev && info_a.st_ino == info_b.st_ino;
#endif
}

std::string dir_part(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string name_part(const std::string &path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Asks the library in use at run time, not the headers; the number holds one byte each for major,
// minor and patch, so 8.0.0 is 0x080000.
bool libcurl_8() { return curl_version_info(CURLVERSION_NOW)->version_num >= 0x080000; }

bool running_under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  // Wine's ntdll exports this function; that of Windows does not.
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

void set_env(const char *name, const char *value) {
#ifdef _WIN32
  // An empty value removes the variable here, so on Windows a null and an empty string have the
  // same effect.
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

geturl_entry loaded_geturl() {
  static geturl_entry entry = [] {
    const char *file = std::getenv("GETURL_MODULE");
    char error[512] = "";
    geturl_entry found = standin_load_module(file ? file : GETURL_MODULE_FILE,
                                                error, sizeof error);
    if (!found) ADD_FAILURE() << error;
    return found;
  }();
  if (!entry) ADD_FAILURE() << "the geturl module did not load";
  return entry;
}

// A null argument leaves its parameter unset, which is not the same as setting it to an empty
// string.
object_id object_with(const char *url, const char *local_file) {
  object_id object = standin_new_object();
  if (url) standin_set_string(object, "URL", url);
  if (local_file) standin_set_string(object, "LocalFile", local_file);
  return object;
}

std::string status_of(object_id object) {
  return string_param(object, "status").value_or("<unset>");
}

std::optional<std::string> string_param(object_id object, const char *name) {
  const char *value = nullptr;
  if (!standin_get_string(object, name, &value)) return std::nullopt;
  return std::string(value);
}

std::optional<int32_t> int_param(object_id object, const char *name) {
  int32_t value = 0;
  if (!standin_get_int(object, name, &value)) return std::nullopt;
  return value;
}

std::vector<std::string> calls() {
  std::vector<std::string> lines;
  for (size_t i = 0; i < standin_call_count(); ++i)
    lines.push_back(standin_call(i));
  return lines;
}

std::vector<int32_t> progress_reports() {
  std::vector<int32_t> percents;
  for (const std::string &line : calls()) {
    int percent = 0;
    char text[64] = {0};
    // Both fields must match, so log lines of other calls are passed over: "OMstatus_check 25
    // geturl" yields 25. The comparison of the whole line then catches a wrong or longer text,
    // which sscanf would let through.
    if (std::sscanf(line.c_str(), "OMstatus_check %d %63s", &percent, text) == 2) {
      EXPECT_EQ(line, "OMstatus_check " + std::to_string(percent) + " geturl");
      percents.push_back(percent);
    }
  }
  return percents;
}

void ScratchTest::SetUp() {
  std::random_device random;
#ifdef _WIN32
  char base[MAX_PATH + 1];
  DWORD length = GetTempPathA(sizeof base, base);  // ends in a separator
  ASSERT_GT(length, 0u);
  std::string prefix = std::string(base, length);
  std::replace(prefix.begin(), prefix.end(), '\\', '/');
#else
  const char *tmpdir = std::getenv("TMPDIR");
  std::string prefix = std::string(tmpdir && *tmpdir ? tmpdir : "/tmp") + "/";
#endif
  // Creating the directory is also the test that the name is free, so two processes drawing the
  // same number cannot share one. Only a name already taken leads to another draw.
  for (;;) {
    std::string candidate = prefix + "geturl-test-" + std::to_string(random());
#ifdef _WIN32
    int made = _mkdir(candidate.c_str());
#else
    int made = mkdir(candidate.c_str(), 0777);
#endif
    if (made == 0) {
      dir = candidate;
      break;
    }
    ASSERT_EQ(errno, EEXIST) << candidate;
  }
  // Stays without a value when TMP was not set, so that TearDown removes the variable instead of
  // leaving it empty.
  if (const char *tmp = std::getenv("TMP")) saved_tmp = tmp;
  set_env("TMP", dir.c_str());
  saved_cwd = current_dir();
  standin_clear_calls();
}

void ScratchTest::TearDown() {
  // A test that failed while working in its scratch directory is taken
  // out of it before it is removed.
  change_dir(saved_cwd);
  set_env("TMP", saved_tmp ? saved_tmp->c_str() : nullptr);
  remove_tree(dir);
}
