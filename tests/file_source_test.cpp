// Which file a file:// URL names: the module's reading of the URL must be
// libcurl's own, byte for byte, or its refusal to copy a file onto itself
// can be talked round and the file lost. On Linux, thousands of generated
// spellings are read both ways: by the module, and by libcurl itself,
// whose open() this executable records. Under wine, a table of the
// spellings Windows adds. And the host's "LocalFile" is a name as it is:
// no spelling of it is decoded or tidied.
#ifndef _WIN32
#undef _FORTIFY_SOURCE  // this file defines open() itself
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdarg>
#include <cstring>
#include <random>

#include "../download/answer.h"
#include "support.h"

namespace {

const std::string OLD = "old contents, which must survive";

#ifndef _WIN32
std::vector<std::string> *opened = nullptr;  // while set, the paths open() is given
#endif

class FileSourceTest : public ScratchTest {
 protected:
  object_id run_for(const std::string &url, const std::string &local) {
    object_id object = object_with(url, local);
    standin_set_int(object, "captured", 5);
    EXPECT_EQ(loaded_geturl()(object, 8), 1);
    return object;
  }
};

// The root is a folder as any other: refused, and the local file kept.
TEST_F(FileSourceTest, RootIsAFolder) {
  std::string local = path("local.bin");
  for (const char *url : {"file:///", "file://localhost/"}) {
    SCOPED_TRACE(url);
    write_file(local, OLD);
    object_id object = run_for(url, local);
    std::string status = status_of(object);
    std::string said = std::string(curl_easy_strerror(CURLE_FILE_COULDNT_READ_FILE)) + ": ";
    EXPECT_EQ(status.rfind(said, 0), 0u) << status;
    EXPECT_NE(status.find(": is a folder, not a file; the local file was left as it was "
                          "(error: 37)"), std::string::npos) << status;
    EXPECT_EQ(read_file(local), OLD);
    EXPECT_EQ(int_param(object, "captured"), 5);
  }
}

#ifndef _WIN32
// Random bytes for a name: any but '/' and the zero byte; often plain.
std::string random_name(std::mt19937 &random) {
  std::uniform_int_distribution<int> length(1, 12), byte(1, 255), plain(0, 3);
  std::string name;
  for (int i = length(random); i > 0; --i) {
    int b = plain(random) ? 'a' + byte(random) % 26 : byte(random);
    name += b == '/' ? '_' : static_cast<char>(b);
  }
  return name == "." || name == ".." ? name + "_" : name;
}

// `path` (absolute) as one of the many URLs that libcurl may read as it:
// bytes written out or %-encoded in either case, a host of "localhost" or
// none, dot segments, doubled slashes, a query or fragment.
std::string random_spelling(const std::string &path, std::mt19937 &random) {
  std::uniform_int_distribution<int> die(0, 99);
  static const char *const starts[] = {"file://", "file://localhost", "FILE://LocalHost",
                                       "file://127.0.0.1", "file:", "File://"};
  std::string url = starts[die(random) % 6];
  static const char HEX[] = "0123456789ABCDEF0123456789abcdef";
  for (unsigned char byte : path) {
    int roll = die(random);
    if (byte == '/') {
      url += roll < 5 ? "//" : roll < 10 ? "/./" : roll < 14 ? "/x/../" : roll < 16 ? "/%2e/" : "/";
      continue;
    }
    bool plain = byte > 0x20 && byte < 0x7F && byte != '%' && byte != '?' && byte != '#';
    if ((plain && roll < 70) || (byte >= 0x80 && roll < 20) || roll < 1) {
      url += static_cast<char>(byte);  // raw, also where libcurl may refuse it
    } else {
      int upper = die(random) < 50 ? 0 : 16;
      url += '%';
      url += HEX[upper + (byte >> 4)];
      url += HEX[upper + (byte & 15)];
    }
  }
  int roll = die(random);
  if (roll < 5) url += "?q=%09";
  else if (roll < 8) url += "#part";
  else if (roll < 10) url += "%00";
  return url;
}

size_t discard(char *, size_t size, size_t count, void *) { return size * count; }

struct libcurl_reading {
  CURLcode result;
  std::vector<std::string> opened;
};

// What libcurl itself opens for `url`.
libcurl_reading read_by_libcurl(const std::string &url) {
  libcurl_reading reading;
  CURL *curl = curl_easy_init();
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discard);
  opened = &reading.opened;
  reading.result = curl_easy_perform(curl);
  opened = nullptr;
  curl_easy_cleanup(curl);
  return reading;
}

TEST_F(FileSourceTest, ModuleReadsEverySpellingAsLibcurlDoes) {
  std::mt19937 random(20261226);
  // A tree of names with any bytes in them, and a plain link to its files.
  std::vector<std::string> files;
  for (int d = 0; d < 8; ++d) {
    std::string folder = path(random_name(random));
    make_dirs(folder);
    for (int f = 0; f < 4; ++f) {
      files.push_back(folder + "/" + random_name(random));
      write_file(files.back(), files.back());
    }
  }
  ASSERT_EQ(symlink(files[0].c_str(), path("plain-link").c_str()), 0);
  files.push_back(path("plain-link"));

  int agreed_reads = 0, refused_alike = 0;
  for (int i = 0; i < 4000; ++i) {
    const std::string &file = files[i % files.size()];
    std::string url = random_spelling(file, random);
    SCOPED_TRACE(url);
    char *judged = nullptr;
    bool told = file_source_path(url.c_str(), &judged);
    std::string module = judged ? judged : "";
    curl_free(judged);
    libcurl_reading libcurl = read_by_libcurl(url);
    if (!libcurl.opened.empty()) {  // libcurl opened a file: the module names it too
      ASSERT_TRUE(told && !module.empty()) << "libcurl opened " << libcurl.opened[0];
      ASSERT_EQ(module, libcurl.opened[0]);
      ASSERT_EQ(libcurl.opened.size(), 1u);
      if (libcurl.result == CURLE_OK) ++agreed_reads;
    } else {  // libcurl refused the URL: the module names nothing it could open
      ASSERT_NE(libcurl.result, CURLE_OK);
      ASSERT_TRUE(module.empty()) << module;
      ++refused_alike;
    }
  }
  // Most spellings reach the file, and some are refused, or the test says little.
  EXPECT_GT(agreed_reads, 2000);
  EXPECT_GT(refused_alike, 100);
}

// The same, through the module: a source that is the local file, by any
// spelling of the URL and any name of the file, is never written.
TEST_F(FileSourceTest, NoSpellingCopiesAFileOntoItself) {
  std::mt19937 random(1226);
  std::string folder = path(random_name(random) + "\t\x01 dir");
  make_dirs(folder);
  for (int i = 0; i < 150; ++i) {
    std::string file = folder + "/" + random_name(random) + "\x1f";
    write_file(file, OLD);
    std::string local = i % 3 ? file : path("link");
    remove(path("link").c_str());
    ASSERT_EQ(symlink(file.c_str(), path("link").c_str()), 0);
    std::string url = random_spelling(file, random);
    SCOPED_TRACE(url);
    object_id object = run_for(url, local);
    std::string status = status_of(object);
    EXPECT_EQ(read_file(file), OLD) << status;
    if (status.find("Successfully") == 0) ADD_FAILURE() << status;
    remove(file.c_str());
  }
}

// "LocalFile" is a name as the host gave it: %XX, dot segments and any
// byte stay what they are.
TEST_F(FileSourceTest, LocalFileKeepsItsBytes) {
  std::string source = path("source.bin");
  write_file(source, "the resource");
  make_dirs(path("sub"));
  std::mt19937 random(7);
  for (int i = 0; i < 40; ++i) {
    std::string name = random_name(random);
    std::string local = path(i % 2 ? name + "%09" + name : "sub/../" + name + "%2F");
    SCOPED_TRACE(local);
    object_id object = run_for(file_url(source), local);
    EXPECT_EQ(status_of(object), "Successfully downloaded 12 bytes");
    EXPECT_EQ(string_param(object, "OutputFile"), local);
    EXPECT_EQ(read_file(local), "the resource");
    remove(local.c_str());
  }
  EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"source.bin", "sub"}));
}
#else
// The spellings of one file that Windows adds: its drive with ":" or "|",
// written out or %-encoded, after "localhost" or none; and a LocalFile in
// the \\?\ and \\.\ forms.
TEST_F(FileSourceTest, WindowsSpellingsOfTheLocalFileAreRefused) {
  std::string file = path("only-copy.bin");
  ASSERT_GE(file.size(), 3u);
  ASSERT_EQ(file[1], ':');
  std::string drive = file.substr(0, 1), rest = file.substr(2);
  for (char &c : rest)
    if (c == '\\') c = '/';
  std::string backslashed = file;
  for (char &c : backslashed)
    if (c == '/') c = '\\';
  // libcurl cannot open a "|" that it reads before decoding ("C|/..."):
  // that fails as any missing file does, and is no danger.
  const std::string refused = ": the URL names this very file; it was left as it was (error: 23)",
                    not_opened = " (error: 37)";
  struct {
    std::string url, local, said;
  } spellings[] = {
      {"file:///" + drive + ":" + rest, file, refused},
      {"file:///" + drive + "|" + rest, file, not_opened},
      {"file:///" + drive + "%7C" + rest, file, refused},
      {"file:///" + drive + "%7c" + rest, file, refused},
      {"file://localhost/" + drive + "%7C" + rest, file, refused},
      {"file://localhost/" + drive + "%3A" + rest, file, refused},
      {"file:///" + drive + ":" + rest, "\\\\.\\" + backslashed, refused},
      {"file:///" + drive + ":" + rest, "\\\\?\\" + backslashed, refused},
  };
  for (const auto &s : spellings) {
    SCOPED_TRACE(s.url + " onto " + s.local);
    write_file(file, OLD);
    object_id object = run_for(s.url, s.local);
    std::string status = status_of(object);
    EXPECT_EQ(status.substr(status.size() - std::min(status.size(), s.said.size())), s.said)
        << status;
    EXPECT_EQ(read_file(file), OLD);
  }
  // A bodiless answer leaves a \\.\ name's regular file as it is.
  write_file(file, "7 bytes");
  object_id object = run_for(nginx_url("/no-content"), "\\\\.\\" + backslashed);
  EXPECT_EQ(status_of(object), "Successfully downloaded 0 bytes");
  EXPECT_EQ(read_file(file), "7 bytes");
}
#endif

}  // namespace

#ifndef _WIN32
// libcurl's file reader opens its file with open(); this one, which the
// executable exports ahead of the C library's, notes the path first.
extern "C" int open(const char *path, int flags, ...) {
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
  }
  if (opened) opened->push_back(path);
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}
#endif
