// What counts as a download: answers that libcurl calls a success but that
// are not the resource (redirects, partial or bodiless answers, a refused
// tunnel, a file:// source that is the local file itself, a source cut
// short), and failed writes that must say which file and why.
#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "support.h"

namespace {

const std::string OLD = "old contents, which must survive";
// libcurl's text for a write that the sink failed.
const char SINK_FAILED_TEXT[] = "Failure writing output to destination";

class AnswerTest : public ScratchTest {
 protected:
  object_id run_for(const std::string &url, const char *local) {
    object_id object = object_with(url.c_str(), local);
    standin_set_int(object, "captured", 5);
    standin_set_string(object, "OutputFile", "earlier.bin");
    EXPECT_EQ(loaded_geturl()(object, 8), 1);
    return object;
  }
  // The object's parameters as they were before a failure.
  void expect_untouched(object_id object) {
    EXPECT_EQ(int_param(object, "captured"), 5);
    EXPECT_EQ(string_param(object, "OutputFile"), "earlier.bin");
  }
};

std::string scripted_authority() {
  return "127.0.0.1:" + std::to_string(servers().scripted_port);
}

TEST_F(AnswerTest, RedirectsFailNameWhereTheyPointAndLeaveTheFile) {
  const std::string moved = "http://" + scripted_authority() + "/moved?q=1";
  struct {
    std::string url, where;  // where: "" for no Location
    int code;
  } answers[] = {
      {scripted_url("/redirect/301/0"), moved, 301},
      {scripted_url("/redirect/302/2000"), moved, 302},
      {scripted_url("/redirect/303/0"), moved, 303},
      {scripted_url("/redirect/307/2000"), moved, 307},
      {scripted_url("/redirect/308/0"), moved, 308},
      {scripted_url("/redirect/308/2000"), moved, 308},
      {nginx_url("/folder"), nginx_url("/folder/"), 301},  // an HTML page
      {scripted_url("/redirect/302/100/none"), "", 302},
  };
  for (const auto &a : answers) {
    for (bool generated : {false, true}) {
      SCOPED_TRACE(a.url + (generated ? " into a generated name" : " into LocalFile"));
      std::string local = path("keep.bin");
      write_file(local, OLD);
      object_id object = run_for(a.url, generated ? nullptr : local.c_str());
      std::string prefix = "The requested URL returned error: " + std::to_string(a.code);
      EXPECT_EQ(status_of(object),
                a.where.empty()
                    ? prefix + ", a redirect that names no address; the local file was left "
                               "as it was (error: 22)"
                    : prefix + ", redirected to " + a.where +
                          "; redirects are not followed: use that address (error: 22)");
      EXPECT_EQ(read_file(local), OLD);
      EXPECT_EQ(list_dir(dir), std::vector<std::string>{"keep.bin"});  // nothing generated
      expect_untouched(object);
    }
  }
}

TEST_F(AnswerTest, OnlyTheResourceReplacesTheFile) {
  enum outcome { REPLACED, KEPT, FAILED };
  struct {
    const char *name;
    std::string url;
    bool file_there;
    outcome expected;
    std::string status;
  } answers[] = {
      {"200", nginx_url("/500.bin"), true, REPLACED, "Successfully downloaded 500 bytes"},
      {"204 from nginx", nginx_url("/no-content"), true, KEPT, "Successfully downloaded 0 bytes"},
      {"204 with no file", nginx_url("/no-content"), false, KEPT,
       "Successfully downloaded 0 bytes"},
      {"205", scripted_url("/status/205/0"), true, KEPT, "Successfully downloaded 0 bytes"},
      {"304", scripted_url("/status/304/0"), true, KEPT, "Successfully downloaded 0 bytes"},
      {"304 with no file", scripted_url("/status/304/0"), false, FAILED,
       "The requested URL returned error: 304, not modified, but there is no local file to "
       "keep (error: 22)"},
      {"206", scripted_url("/status/206/1000"), true, FAILED,
       "The requested URL returned error: 206, a part of the resource that was not asked "
       "for; the local file was left as it was (error: 22)"},
      {"101", scripted_url("/status/101/1000"), true, FAILED,
       "The requested URL returned error: 101, a switch of protocol that was not asked for; "
       "the local file was left as it was (error: 22)"},
  };
  for (const auto &a : answers) {
    SCOPED_TRACE(a.name);
    std::string local = path("local.bin");
    remove(local.c_str());
    if (a.file_there) write_file(local, OLD);
    object_id object = run_for(a.url, local.c_str());
    EXPECT_EQ(status_of(object), a.status);
    if (a.expected == FAILED) {
      expect_untouched(object);
    } else {
      EXPECT_EQ(int_param(object, "captured"), 6);
      EXPECT_EQ(string_param(object, "OutputFile"), local);
    }
    std::optional<std::string> before;
    if (a.file_there) before = OLD;
    EXPECT_EQ(read_file(local), a.expected == REPLACED ? docroot_file("500.bin") : before);
  }
}

TEST_F(AnswerTest, ProxyThatRefusesTheTunnelIsNamed) {
  std::string proxy = "http://" + scripted_authority();
  set_env("https_proxy", proxy.c_str());
  set_env("HTTPS_PROXY", proxy.c_str());
  set_env("no_proxy", nullptr);
  set_env("NO_PROXY", nullptr);
  object_id object = run_for("https://127.0.0.2:9/data.bin", path("out.bin").c_str());
  set_env("https_proxy", nullptr);
  set_env("HTTPS_PROXY", nullptr);
  EXPECT_EQ(status_of(object), "The proxy refused the tunnel to 127.0.0.2:9: 403 (error: 22)");
  expect_untouched(object);
  EXPECT_FALSE(path_exists(path("out.bin")));
}

TEST_F(AnswerTest, FileUrlOntoItselfIsRefusedAndTheSourceKept) {
  std::string source = path("only-copy.bin");
  make_dirs(path("sub"));
  struct {
    const char *name;
    std::string local;
  } spellings[] = {
      {"the same path", source},
      {"another spelling", path("sub/../only-copy.bin")},
      {"a link to it", path("link.bin")},
  };
  for (const auto &s : spellings) {
    SCOPED_TRACE(s.name);
    write_file(source, pattern(1 << 20));
    remove(path("link.bin").c_str());
#ifdef _WIN32
    ASSERT_TRUE(CreateHardLinkA(path("link.bin").c_str(), source.c_str(), nullptr));
#else
    ASSERT_EQ(symlink(source.c_str(), path("link.bin").c_str()), 0);
#endif
    object_id object = run_for(file_url(source), s.local.c_str());
    EXPECT_EQ(status_of(object), "Failed writing received data to disk/application: " + s.local +
                                     ": the URL names this very file; it was left as it "
                                     "was (error: 23)");
    EXPECT_TRUE(read_file(source) == pattern(1 << 20));
    expect_untouched(object);
  }
}

TEST_F(AnswerTest, FileSourceThatShrinksWhileReadIsPartial) {
  struct shrink {
    std::string source;
    bool done = false;
  } at{path("source.bin")};
  const size_t announced = 1 << 20;
  write_file(at.source, pattern(announced));
  // Once some of it has arrived, another program rewrites it, shorter.
  standin_on_status_check(
      [](int32_t percent, const char *, void *context) {
        shrink *at = static_cast<shrink *>(context);
        if (percent > 0 && !at->done) {
          FILE *out = fopen(at->source.c_str(), "wb");
          if (out) fclose(out);
          at->done = true;
        }
      },
      &at);
  std::string local = path("copy.bin");
  object_id object = run_for(file_url(at.source), local.c_str());
  standin_on_status_check(nullptr, nullptr);

  ASSERT_TRUE(at.done);
  std::optional<std::string> copy = read_file(local);
  ASSERT_TRUE(copy);
  EXPECT_LT(copy->size(), announced);
  EXPECT_TRUE(*copy == pattern(copy->size()));  // what arrived is kept
  EXPECT_EQ(status_of(object), "Transferred a partial file: " + std::to_string(copy->size()) +
                                   " of the " + std::to_string(announced) +
                                   " bytes announced arrived (error: 18)");
  expect_untouched(object);
}

// The system's words for an error, as the user would read them.
std::string system_words(int c_error, unsigned long windows_error) {
#ifdef _WIN32
  char text[256] = "";
  DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                nullptr, windows_error, 0, text, sizeof text, nullptr);
  std::string words(text, length);
  while (!words.empty() && strchr("\r\n .", words.back())) words.pop_back();
  (void)c_error;
  return words;
#else
  (void)windows_error;
  return strerror(c_error);
#endif
}

TEST_F(AnswerTest, WriteFailuresNameTheFileAndTheReason) {
  make_dirs(path("a directory"));
  std::string long_folder = "missing";
  while (long_folder.size() < 300) long_folder += "/" + std::string(60, 'p');
  struct {
    const char *name;
    std::string local, url, libcurl_text, reason;
  } failures[] = {
      {"a missing folder", path("no/such/out.bin"), nginx_url("/500.bin"), SINK_FAILED_TEXT,
       system_words(ENOENT, 3 /* ERROR_PATH_NOT_FOUND */)},
      {"a missing folder, empty body", path("no/such/out.bin"), nginx_url("/empty.bin"),
       "Failed writing received data to disk/application",
       system_words(ENOENT, 3 /* ERROR_PATH_NOT_FOUND */)},
#ifndef _WIN32
      {"a directory", path("a directory"), nginx_url("/500.bin"), SINK_FAILED_TEXT,
       strerror(EISDIR)},
      // 500 bytes fit the stream's buffer: the loss shows on the final flush.
      {"a full disk at the flush", "/dev/full", nginx_url("/500.bin"),
       "Failed writing received data to disk/application", strerror(ENOSPC)},
      {"a full disk mid-body", "/dev/full", nginx_url("/big.bin"), SINK_FAILED_TEXT,
       strerror(ENOSPC)},
#endif
      // A path too long for the 256-byte text keeps its file name.
      {"a long path", path(long_folder + "/out.bin"), nginx_url("/500.bin"),
       SINK_FAILED_TEXT, system_words(ENOENT, 3 /* ERROR_PATH_NOT_FOUND */)},
  };
  for (const auto &f : failures) {
    SCOPED_TRACE(f.name);
    object_id object = run_for(f.url, f.local.c_str());
    std::string text = status_of(object);
    std::string head = f.libcurl_text + ": ", tail = ": " + f.reason + " (error: 23)";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    ASSERT_GT(text.size(), head.size() + tail.size()) << text;
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
    std::string shown = text.substr(head.size(), text.size() - head.size() - tail.size());
    if (shown.rfind("...", 0) == 0) {  // shortened from its front
      EXPECT_LE(text.size() - strlen(" (error: 23)"), 255u) << text;
      EXPECT_EQ(f.local.substr(f.local.size() - (shown.size() - 3)), shown.substr(3));
      EXPECT_NE(shown.find("/out.bin"), std::string::npos);
    } else {
      EXPECT_EQ(shown, f.local);
    }
    expect_untouched(object);
  }
}

#ifdef _WIN32
TEST_F(AnswerTest, FileHeldOpenByAnotherProgramSaysSo) {
  std::string local = path("held.bin");
  write_file(local, OLD);
  // As a viewer or a scanner holds it: open, and shared with nobody.
  HANDLE held = CreateFileA(local.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  object_id object = run_for(nginx_url("/500.bin"), local.c_str());
  CloseHandle(held);
  EXPECT_EQ(status_of(object), std::string(SINK_FAILED_TEXT) + ": " + local + ": " +
                                   system_words(0, ERROR_SHARING_VIOLATION) + " (error: 23)");
  EXPECT_EQ(read_file(local), OLD);
}
#else
TEST_F(AnswerTest, ReadOnlyFolderSaysSo) {
  std::string folder = path("read-only");
  make_dirs(folder);
  if (geteuid() != 0 || mount("tmpfs", folder.c_str(), "tmpfs", MS_RDONLY, "size=1m") != 0)
    GTEST_SKIP() << "a read-only mount needs root (and the right to mount)";
  struct unmount_at_end {
    std::string dir;
    ~unmount_at_end() { umount(dir.c_str()); }
  } unmount{folder};
  object_id object = run_for(nginx_url("/500.bin"), (folder + "/out.bin").c_str());
  EXPECT_EQ(status_of(object), std::string(SINK_FAILED_TEXT) + ": " + folder + "/out.bin: " +
                                   strerror(EROFS) + " (error: 23)");
  expect_untouched(object);
}
#endif

}  // namespace
