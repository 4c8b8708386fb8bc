// Shared helpers for the tests: the servers started for the run, scratch
// directories, files, and the module loaded the way a host loads it.
#ifndef SUPPORT_H
#define SUPPORT_H

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "standin.h"

// The servers that tests/servers.sh started, as servers.env describes them.
struct test_servers {
  int http_port = 0;      // nginx
  int https_port = 0;     // nginx with a self-signed certificate
  int scripted_port = 0;  // tests/scripted_server.py
  int ftp_421_port = 0;   // its FTP server that turns every client away
  int proxy_port = 0;     // tinyproxy, which wants Basic credentials
  static constexpr const char *proxy_user = "geturl", *proxy_password = "s3cret-pw";
  std::string docroot;    // nginx's document root
};
const test_servers &servers();
std::string nginx_url(const std::string &path);
std::string https_url(const std::string &path);
std::string scripted_url(const std::string &path);

// The scripted server's body bytes: byte i is (i * 7 + 3) % 256.
std::string pattern(size_t n);

std::optional<std::string> read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);
std::string docroot_file(const std::string &name);  // its bytes

// A file:// URL for a local path.
std::string file_url(const std::string &path);

// Files and directories through the C run-time. Not std::filesystem or file
// streams: on Windows the C++ library is built for msvcrt, and those parts of
// it disagree with the Universal CRT's headers on the size of mbstate_t.
bool path_exists(const std::string &path);  // anything, a dangling link too
std::vector<std::string> list_dir(const std::string &dir);  // sorted, no . ..
void make_dirs(const std::string &path);    // with its missing parents
void remove_tree(const std::string &path);  // a file, or a directory and all in it
std::string current_dir();
void change_dir(const std::string &dir);
// True when both name the same directory.
bool same_dir(const std::string &a, const std::string &b);
// The part of `path` before its last separator, and the part after it.
std::string dir_part(const std::string &path);
std::string name_part(const std::string &path);

// True in a Windows build running under wine.
bool running_under_wine();

// True when the libcurl the tests run with is 8 or later: the Windows
// DLL's (8.14.1), not the Linux system's (7.88.1). Some of its texts and
// codes differ; a test that meets one names both.
bool libcurl_8();

// Sets or removes an environment variable in this process.
void set_env(const char *name, const char *value);

// The module's entry point, from the module loaded at run time.
geturl_entry loaded_geturl();

// A new object with "URL" and "LocalFile" set; a null value leaves it unset.
object_id object_with(const char *url, const char *local_file);
inline object_id object_with(const std::string &url, const std::string &local_file) {
  return object_with(url.c_str(), local_file.c_str());
}

// The object's "status", or "<unset>".
std::string status_of(object_id object);

// The object's parameters and the stand-in's call log, for assertions.
std::optional<std::string> string_param(object_id object, const char *name);
std::optional<int32_t> int_param(object_id object, const char *name);
std::vector<std::string> calls();
std::vector<int32_t> progress_reports();  // percentages, in order

// A fresh scratch directory for each test, removed afterwards; TMP points
// into it so that generated names land there, and the working directory
// is put back however the test ended.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  std::string path(const std::string &name) const { return dir + "/" + name; }
  std::string dir;
  std::optional<std::string> saved_tmp;
  std::string saved_cwd;
};

#endif
