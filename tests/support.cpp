#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace fs = std::filesystem;

const test_servers &servers() {
  static test_servers found = [] {
    test_servers s;
    const char *file = std::getenv("GETURL_SERVERS");
    std::ifstream in(file ? file : "servers/servers.env");
    std::string line;
    while (std::getline(in, line)) {
      size_t eq = line.find('=');
      if (eq == std::string::npos) continue;
      std::string key = line.substr(0, eq), value = line.substr(eq + 1);
      if (key == "HTTP_PORT") s.http_port = std::stoi(value);
      if (key == "HTTPS_PORT") s.https_port = std::stoi(value);
      if (key == "SCRIPTED_PORT") s.scripted_port = std::stoi(value);
      if (key == "DOCROOT") s.docroot = value;
    }
    return s;
  }();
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

std::string pattern(size_t n) {
  std::string bytes(n, '\0');
  for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>((i * 7 + 3) % 256);
  return bytes;
}

std::optional<std::string> read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const std::string &path, const std::string &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string docroot_file(const std::string &name) {
  return read_file(servers().docroot + "/" + name).value_or("<missing>");
}

std::string file_url(const std::string &path) {
  std::string absolute = fs::absolute(path).generic_string();
  return (absolute[0] == '/' ? "file://" : "file:///") + absolute;
}

bool running_under_wine() {
#ifdef _WIN32
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
  return false;
#endif
}

void set_env(const char *name, const char *value) {
#ifdef _WIN32
  _putenv_s(name, value ? value : "");
#else
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
#endif
}

geturl_function loaded_geturl() {
  static geturl_function entry = [] {
    const char *file = std::getenv("GETURL_MODULE");
    if (!file) file = GETURL_MODULE_FILE;
#ifdef _WIN32
    HMODULE module = LoadLibraryA(file);
    return module ? reinterpret_cast<geturl_function>(
                        reinterpret_cast<void *>(GetProcAddress(module, "geturl")))
                  : nullptr;
#else
    void *module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!module) ADD_FAILURE() << dlerror();
    return module ? reinterpret_cast<geturl_function>(dlsym(module, "geturl"))
                  : nullptr;
#endif
  }();
  if (!entry) ADD_FAILURE() << "the geturl module did not load";
  return entry;
}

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
    if (std::sscanf(line.c_str(), "OMstatus_check %d %63s", &percent, text) == 2) {
      EXPECT_EQ(line, "OMstatus_check " + std::to_string(percent) + " geturl");
      percents.push_back(percent);
    }
  }
  return percents;
}

void ScratchTest::SetUp() {
  std::random_device random;
  fs::path base = fs::temp_directory_path();
  for (;;) {
    fs::path candidate = base / ("geturl-test-" + std::to_string(random()));
    if (fs::create_directory(candidate)) {
      dir = candidate.generic_string();
      break;
    }
  }
  if (const char *tmp = std::getenv("TMP")) saved_tmp = tmp;
  set_env("TMP", dir.c_str());
  standin_clear_calls();
}

void ScratchTest::TearDown() {
  set_env("TMP", saved_tmp ? saved_tmp->c_str() : nullptr);
  std::error_code ignored;
  fs::remove_all(dir, ignored);
}
