// What counts as a download: answers that libcurl calls a success but that
// are not the resource (redirects, partial or bodiless answers, a refused
// tunnel, a file:// source that is the local file itself, a source cut
// short), and failed writes that must say which file and why.
#include <curl/curl.h>

#include <cerrno>
#include <cstring>

#include <chrono>

#include <curl/curl.h>

#ifdef _WIN32
#include <windows.h>

#include <thread>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <unistd.h>

#include <atomic>
#include <thread>
#endif

#include "../download/status_text.h"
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

// True when the libcurl the tests run with speaks `protocol`.
bool supports(const char *protocol) {
  for (const char *const *p = curl_version_info(CURLVERSION_NOW)->protocols; *p; ++p)
    if (strcmp(*p, protocol) == 0) return true;
  return false;
}

std::string scripted_authority() {
  return "127.0.0.1:" + std::to_string(servers().scripted_port);
}

TEST_F(AnswerTest, RedirectsFailNameWhereTheyPointAndLeaveTheFile) {
  const std::string moved = "http://" + scripted_authority() + "/moved?q=1";
  // where: the address, or what is said for a Location there is none of
  // or that cannot be read (unusable, or behind a header libcurl refuses).
  const std::string none = ", a redirect that names no address",
                    unread = ", a redirect that names an address that could not be read";
  struct {
    std::string url, where;
    int code;
  } answers[] = {
      {scripted_url("/redirect/301/0"), moved, 301},
      {scripted_url("/redirect/302/2000"), moved, 302},
      {scripted_url("/redirect/303/0"), moved, 303},
      {scripted_url("/redirect/307/2000"), moved, 307},
      {scripted_url("/redirect/308/0"), moved, 308},
      {scripted_url("/redirect/308/2000"), moved, 308},
      {nginx_url("/folder"), nginx_url("/folder/"), 301},  // an HTML page
      {scripted_url("/redirect/302/100/none"), none, 302},
      {scripted_url("/redirect/302/0/control"),
       "http://" + scripted_authority() + "/mo%01ved?q=1", 302},
      {scripted_url("/redirect/302/0/del"), "http://" + scripted_authority() + "/mo%7Fved?q=1",
       302},
      {scripted_url("/redirect/302/0/space"),
       "http://" + scripted_authority() + "/mo%20ved?q=1", 302},
      {scripted_url("/redirect/302/0/bad"), unread, 302},
      {scripted_url("/redirect/302/0/afterlong"), unread, 302},
      // login options go with the password (a libcurl without IMAP, the
      // Windows DLL's, cannot read the address at all)
      {scripted_url("/redirect/302/0/options"), supports("imap") ? "imap://mail.invalid/" : unread,
       302},
  };
  for (const auto &a : answers) {
    for (bool generated : {false, true}) {
      SCOPED_TRACE(a.url + (generated ? " into a generated name" : " into LocalFile"));
      std::string local = path("keep.bin");
      write_file(local, OLD);
      object_id object = run_for(a.url, generated ? nullptr : local.c_str());
      std::string prefix = "The requested URL returned error: " + std::to_string(a.code);
      EXPECT_EQ(status_of(object),
                a.where[0] == ','
                    ? prefix + a.where + "; the local file was left as it was (error: 22)"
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

// After every success "OutputFile" names a regular file: a bodiless answer
// keeps a regular file that is there, and leaves an empty one where there
// is none; a 304 keeps only a regular file.
TEST_F(AnswerTest, BodilessAnswersLeaveARegularFile) {
  enum before { REGULAR, NONE, FOLDER, DANGLING_LINK, MISSING_FOLDER };
  const char *const names[] = {"a regular file", "no file", "a folder", "a dangling link",
                               "a folder that does not exist"};
  struct {
    const char *name;
    std::string url;
  } answers[] = {
      {"204", nginx_url("/no-content")},
      {"205 with a body", scripted_url("/status/205/12")},
      {"304", scripted_url("/status/304/0")},
  };
  const std::string no_copy =
      "The requested URL returned error: 304, not modified, but there is no local file to "
      "keep (error: 22)";
  for (const auto &a : answers) {
    for (before b : {REGULAR, NONE, FOLDER, DANGLING_LINK, MISSING_FOLDER}) {
#ifdef _WIN32
      if (b == DANGLING_LINK) continue;  // a symbolic link needs a right users lack
#endif
      SCOPED_TRACE(std::string(a.name) + " onto " + names[b]);
      for (const char *name : {"local", "elsewhere", "target"}) remove_tree(path(name));
      std::string local = b == MISSING_FOLDER ? path("elsewhere/local") : path("local");
      if (b == REGULAR) write_file(local, OLD);
      if (b == FOLDER) make_dirs(local);
#ifndef _WIN32
      if (b == DANGLING_LINK) {
        ASSERT_EQ(symlink(path("target").c_str(), local.c_str()), 0);
      }
#endif
      object_id object = run_for(a.url, local.c_str());
      std::string status = status_of(object);
      bool is_304 = a.name[0] == '3';
      if (b == REGULAR || (!is_304 && (b == NONE || b == DANGLING_LINK))) {
        EXPECT_EQ(status, "Successfully downloaded 0 bytes");
        EXPECT_EQ(int_param(object, "captured"), 6);
        EXPECT_EQ(string_param(object, "OutputFile"), local);
        EXPECT_EQ(read_file(local), b == REGULAR ? OLD : "");  // a regular file, after links
      } else if (is_304) {
        EXPECT_EQ(status, no_copy);
        expect_untouched(object);
        EXPECT_EQ(path_exists(local), b == FOLDER || b == DANGLING_LINK);
      } else {  // no file can be made there
        EXPECT_EQ(status.rfind("Failed writing received data to disk/application: " + local +
                                   ": ", 0), 0u) << status;
        EXPECT_EQ(status.substr(status.size() - 12), " (error: 23)") << status;
        expect_untouched(object);
        EXPECT_EQ(path_exists(local), b == FOLDER);
      }
    }
  }
  for (const char *name : {"local", "target"}) remove_tree(path(name));
  // A generated name is made too, and named.
  object_id object = run_for(nginx_url("/no-content"), nullptr);
  EXPECT_EQ(status_of(object), "Successfully downloaded 0 bytes");
  std::optional<std::string> made = string_param(object, "OutputFile");
  ASSERT_TRUE(made);
  EXPECT_EQ(read_file(*made), "");
}

TEST_F(AnswerTest, FileSourceThatIsAFolderIsRefused) {
  std::string local = path("local.bin"), folder = path("folder");
  make_dirs(folder);
  write_file(local, OLD);
  object_id object = run_for(file_url(folder), local.c_str());
  std::string opened = folder;  // as libcurl opens it
#ifdef _WIN32
  for (char &c : opened)
    if (c == '/') c = '\\';
#endif
  EXPECT_EQ(status_of(object), std::string(curl_easy_strerror(CURLE_FILE_COULDNT_READ_FILE)) +
                                   ": " + opened +
                                   ": is a folder, not a file; the local file was left as it "
                                   "was (error: 37)");
  EXPECT_EQ(read_file(local), OLD);
  EXPECT_EQ(list_dir(dir), (std::vector<std::string>{"folder", "local.bin"}));
  expect_untouched(object);
}

#ifndef _WIN32
// Empties `path` as it is first read, after the reader has asked its size,
// as another program may between the two: a source that announces a size
// and delivers nothing. A fanotify permission event holds the read until
// the file is emptied. Needs the right to watch (root, in practice).
struct empty_on_first_read {
  int watch = -1;
  std::atomic<bool> done{false};
  std::thread listener;
  explicit empty_on_first_read(const std::string &path) {
    watch = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDWR);
    if (watch < 0) return;
    if (fanotify_mark(watch, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
      close(watch);
      watch = -1;
      return;
    }
    listener = std::thread([this] {
      bool emptied = false;
      while (!done) {
        pollfd ready = {watch, POLLIN, 0};
        if (poll(&ready, 1, 50) <= 0) continue;
        alignas(fanotify_event_metadata) char events[4096];
        ssize_t length = read(watch, events, sizeof events);
        auto *event = reinterpret_cast<fanotify_event_metadata *>(events);
        for (; FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
          if (!emptied && ftruncate(event->fd, 0) == 0) emptied = true;
          fanotify_response allow = {event->fd, FAN_ALLOW};
          ssize_t ignored = write(watch, &allow, sizeof allow);
          (void)ignored;
          close(event->fd);
        }
      }
    });
  }
  ~empty_on_first_read() {
    done = true;
    if (listener.joinable()) listener.join();
    if (watch >= 0) close(watch);
  }
};

TEST_F(AnswerTest, FileSourceThatDeliversNothingLeavesTheFile) {
  std::string source = path("source.bin"), local = path("local.bin");
  write_file(source, pattern(5000));
  write_file(local, OLD);
  object_id object;
  {
    empty_on_first_read emptier(source);
    if (emptier.watch < 0) GTEST_SKIP() << "fanotify's permission events need root";
    object = run_for(file_url(source), local.c_str());
  }
  EXPECT_EQ(status_of(object),
            "Transferred a partial file: 0 of the 5000 bytes announced arrived (error: 18)");
  EXPECT_EQ(read_file(local), OLD);
  expect_untouched(object);
}

TEST_F(AnswerTest, FileSourceSmallerThanItsSizeSaysIsWhole) {
  // Files of /sys say 4096 bytes and hold a line.
  const char source[] = "/sys/kernel/mm/transparent_hugepage/enabled";
  std::optional<std::string> holds = read_file(source);
  if (!holds || holds->size() >= 4096) GTEST_SKIP() << "no such file of /sys here";
  std::string local = path("local.bin");
  object_id object = run_for(std::string("file://") + source, local.c_str());
  EXPECT_EQ(status_of(object), "Successfully downloaded " + std::to_string(holds->size()) +
                                   " bytes");
  EXPECT_EQ(read_file(local), holds);
}
#endif

// A redirect ends as soon as its headers are in, whatever its page does,
// and names where it points in a status that stays valid UTF-8.
TEST_F(AnswerTest, RedirectsEndAtTheirHeaders) {
  const std::string moved = "http://" + scripted_authority() + "/moved?q=1";
  struct {
    const char *how;
    std::string where;
  } pages[] = {
      {"endless", moved},
      {"cut", moved},
      {"badchunk", moved},
      {"latin1", "http://" + scripted_authority() + "/caf%e9?q=1"},
      {"wide", ""},  // too long to show whole
  };
  for (const auto &p : pages) {
    SCOPED_TRACE(p.how);
    std::string local = path("keep.bin");
    write_file(local, OLD);
    auto started = std::chrono::steady_clock::now();
    object_id object = run_for(scripted_url(std::string("/redirect/302/1000/") + p.how),
                               local.c_str());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 2.0);
    std::string status = status_of(object);
    std::string head = "The requested URL returned error: 302, redirected to ";
    std::string tail = "; redirects are not followed: use that address (error: 22)";
    if (!p.where.empty()) {
      EXPECT_EQ(status, head + p.where + tail);
    } else {
      EXPECT_EQ(status.rfind(head + "http://" + scripted_authority() + "/%c3%a9%c3%a9", 0), 0u)
          << status;
      EXPECT_EQ(status.substr(status.size() - tail.size()), tail) << status;
      // Cut short at a %XX's edge, never inside one.
      std::string shown = status.substr(0, status.size() - tail.size());
      ASSERT_EQ(shown.substr(shown.size() - 3), "...") << status;
      size_t percent = shown.rfind('%');
      EXPECT_EQ(percent + 3, shown.size() - 3) << status;
    }
    for (unsigned char byte : status) EXPECT_LT(byte, 0x80) << status;  // ASCII: valid UTF-8
    EXPECT_EQ(read_file(local), OLD);
    expect_untouched(object);
  }
}

// The shape of every status that names a file: for any room it is given,
// the subject gives way from its front at a character's edge, the reason
// stays whole while it fits, and nothing is written beyond the room.
TEST(ComposeWithName, FitsAnyRoomAtCharacterEdges) {
  std::string wide;  // 400 two-byte characters: 800 bytes
  for (int i = 0; i < 400; ++i) wide += "\xc3\xa9";
  const std::string before = "Failed: ";
#ifdef _WIN32
  const bool utf8 = GetACP() == CP_UTF8;
#else
  const bool utf8 = true;
#endif
  for (size_t size : {1, 2, 4, 16, 21, 22, 40, 256, 512, 767, 768, 1024, 4096}) {
    for (const auto &[subject, after] :
         {std::pair<std::string, std::string>{"/short/name", ": the reason"},
          {wide, ": the reason"},
          {"/short/name", ": " + wide.substr(0, 40)}}) {  // a reason of whole characters too
      SCOPED_TRACE(std::to_string(size) + " bytes for a subject of " +
                   std::to_string(subject.size()) + " and a reason of " +
                   std::to_string(after.size()));
      std::vector<char> text(size + 16, '#');
      compose_with_name(text.data(), size, before.c_str(), subject.c_str(), after.c_str());
      std::string said(text.data());
      ASSERT_LT(said.size(), size);
      EXPECT_LE(said.size(), 767u);
      for (size_t i = size; i < text.size(); ++i) ASSERT_EQ(text[i], '#') << "written beyond";
      std::string whole = before + subject + after;
      if (whole.size() < size && whole.size() <= 767) {
        EXPECT_EQ(said, whole);
        continue;
      }
      if (size > before.size() + after.size() + 3) {
        EXPECT_EQ(said.rfind(before + "...", 0), 0u) << said;
        EXPECT_EQ(said.substr(said.size() - after.size()), after) << said;
      }
      // Whole characters only: no lead byte without its follower (where
      // the texts are UTF-8; in a single-byte code page every byte is one).
      if (!utf8) continue;
      size_t last_lead = said.find_last_of('\xc3');
      if (last_lead != std::string::npos) {
        EXPECT_LT(last_lead + 1, said.size()) << said;
      }
      size_t first_follower = said.find('\xa9');
      if (first_follower != std::string::npos) {
        EXPECT_EQ(said[first_follower - 1], '\xc3') << said;
      }
    }
  }
}

// An answer whose page the file never takes, a redirect or a 205, ends
// within a second or two of its headers with its outcome, where its page
// then stalls (with a length, chunked, or with none on a connection left
// open) or never ends: nothing waits for a page nobody reads. Its status
// line alone is not all of its headers.
TEST_F(AnswerTest, PagesThatAreNotReadAreNotWaitedFor) {
  const std::string redirected = "The requested URL returned error: 302, redirected to http://" +
                                 scripted_authority() +
                                 "/moved?q=1; redirects are not followed: use that address "
                                 "(error: 22)";
  struct {
    std::string path, status;
    bool file_there;
  } pages[] = {
      {"/redirect/302/100/stall", redirected, true},
      {"/redirect/302/100/stallchunked", redirected, true},
      {"/redirect/302/100/stallopen", redirected, false},
      {"/redirect/302/100/slowhead", redirected, true},  // its Location after a pause
      {"/redirect/205/100/stall", "Successfully downloaded 0 bytes", true},
      {"/redirect/205/100/stallchunked", "Successfully downloaded 0 bytes", true},
      {"/redirect/205/100/stallopen", "Successfully downloaded 0 bytes", false},
      {"/redirect/205/100/endless", "Successfully downloaded 0 bytes", true},
      // a 101 is final, not an interim answer with another to wait for
      {"/redirect/101/100/stall",
       "The requested URL returned error: 101, a switch of protocol that was not asked for; "
       "the local file was left as it was (error: 22)",
       true},
  };
  for (const auto &p : pages) {
    SCOPED_TRACE(p.path + (p.file_there ? " onto a file" : " with no file there"));
    std::string local = path("keep.bin");
    remove(local.c_str());
    if (p.file_there) write_file(local, OLD);
    auto started = std::chrono::steady_clock::now();
    object_id object = run_for(scripted_url(p.path), local.c_str());
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_LT(seconds, 3.0);
    EXPECT_EQ(status_of(object), p.status);
    bool success = p.status.rfind("Successfully", 0) == 0;
    if (success) {  // a 205: the file as it was, or an empty one where there was none
      EXPECT_EQ(int_param(object, "captured"), 6);
      EXPECT_EQ(string_param(object, "OutputFile"), local);
      EXPECT_EQ(read_file(local), p.file_there ? OLD : "");
    } else {
      expect_untouched(object);
      EXPECT_EQ(read_file(local), p.file_there ? std::optional<std::string>(OLD) : std::nullopt);
    }
  }
}

// A redirect whose headers pause on the way names the address that came
// after the pause; "no address" is said only of headers that ended
// without one, and of a head that never ends, that it may have named one.
TEST_F(AnswerTest, RedirectsWhoseHeadersPauseAreReadToTheirEnd) {
  const std::string moved = "The requested URL returned error: 302, redirected to http://" +
                            scripted_authority() +
                            "/moved?q=1; redirects are not followed: use that address "
                            "(error: 22)";
  const std::string named = "The requested URL returned error: 302, a redirect that names ",
                    kept = "; the local file was left as it was (error: 22)";
  struct {
    const char *how, *shape;
    std::string status;
  } heads[] = {
      {"pauseloc", "a length, then a pause before the Location", moved},
      {"pauselocopen", "no length, a pause before the Location", moved},
      {"nonestall", "a whole head without a Location", named + "no address" + kept},
      {"noneopen", "a head that never ends", named + "an address that could not be read" + kept},
  };
  for (const auto &h : heads) {
    SCOPED_TRACE(h.shape);
    std::string local = path("keep.bin");
    write_file(local, OLD);
    object_id object = run_for(scripted_url(std::string("/redirect/302/100/") + h.how),
                               local.c_str());
    EXPECT_EQ(status_of(object), h.status);
    EXPECT_EQ(read_file(local), OLD);
    expect_untouched(object);
  }
}

// An interim answer (1xx) is not the answer: the one after it is judged,
// also where the transfer was looked at in between.
TEST_F(AnswerTest, TheAnswerAfterAnInterimOneIsJudged) {
  struct {
    int code;
    std::string status;
    std::optional<std::string> file_after;
  } answers[] = {
      {302,
       "The requested URL returned error: 302, redirected to http://" + scripted_authority() +
           "/moved?q=1; redirects are not followed: use that address (error: 22)",
       OLD},
      {200, "Successfully downloaded 100 bytes", pattern(100)},
  };
  for (const auto &a : answers) {
    SCOPED_TRACE(a.code);
    std::string local = path("keep.bin");
    write_file(local, OLD);
    object_id object =
        run_for(scripted_url("/redirect/" + std::to_string(a.code) + "/100/interim"), local.c_str());
    EXPECT_EQ(status_of(object), a.status);
    EXPECT_EQ(read_file(local), a.file_after);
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

// A proxy that wants credentials (407) says so, and how to give them or
// that it wants a Windows sign-in this module cannot give; no password
// shows; a refusal's page is not waited for. tinyproxy wants Basic (and
// answers wrong ones to a CONNECT with 401); the scripted server asks for
// NTLM or Negotiate for hosts named "windows.", and for Basic, whatever
// came, for "basic.".
TEST_F(AnswerTest, ProxyThatWantsCredentialsSaysHowToGiveThem) {
  const test_servers &s = servers();
  std::string tinyproxy = "127.0.0.1:" + std::to_string(s.proxy_port);
  std::string wrong = "http://" + std::string(s.proxy_user) + ":not-the-password@" + tinyproxy;
  std::string scripted_wrong = "http://someone:not-the-password@" + scripted_authority();
  std::string right = "http://" + std::string(s.proxy_user) + ":" + s.proxy_password + "@" +
                      tinyproxy;
  std::string scripted = "http://" + scripted_authority();
  const std::string credentials = "; the proxy asks for credentials: give them in ";
  const std::string basic_only = "_proxy as http://USER:PASSWORD@HOST:PORT (Basic only) (error: 22)";
  const std::string windows =
      "; the proxy asks for Windows sign-in (NTLM or Negotiate), which this module cannot give "
      "(error: 22)";
  const std::string https_end = "127.0.0.1:" + std::to_string(s.https_port);
  struct {
    const char *name;
    std::string proxy, url, status;  // status "": a success
  } cases[] = {
      {"plain, no credentials", "http://" + tinyproxy, nginx_url("/500.bin"),
       "The requested URL returned error: 407" + credentials + "http" + basic_only},
      {"plain, wrong credentials", scripted_wrong, "http://basic.invalid/data.bin",
       "The requested URL returned error: 407" + credentials + "http" + basic_only},
      {"tunnel, wrong credentials", scripted_wrong, "https://basic.invalid/data.bin",
       "The proxy refused the tunnel to basic.invalid:443: 407" + credentials + "https" +
           basic_only},
      {"tunnel, wrong credentials to tinyproxy", wrong, https_url("/500.bin"),
       "The proxy refused the tunnel to " + https_end + ": 401" + credentials + "https" +
           basic_only},
      {"plain, right credentials", right, nginx_url("/500.bin"), ""},
      {"plain, Windows sign-in", scripted, "http://windows.invalid/data.bin",
       "The requested URL returned error: 407" + windows},
      {"tunnel, Windows sign-in", scripted, "https://windows.invalid/data.bin",
       "The proxy refused the tunnel to windows.invalid:443: 407" + windows},
      // A refused tunnel ends at the proxy's headers, whatever its page
      // does; where they pause before the challenge, that is waited for.
      {"tunnel, a 407 whose page stalls", scripted, "https://stall407.invalid/data.bin",
       "The proxy refused the tunnel to stall407.invalid:443: 407" + credentials + "https" +
           basic_only},
      {"tunnel, a 403 whose page stalls", scripted, "https://stall403.invalid/data.bin",
       "The proxy refused the tunnel to stall403.invalid:443: 403 (error: 22)"},
      {"tunnel, a 407 whose challenge comes late", scripted, "https://slow407.invalid/data.bin",
       "The proxy refused the tunnel to slow407.invalid:443: 407" + windows},
  };
  set_env("no_proxy", nullptr);
  set_env("NO_PROXY", nullptr);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    for (const char *variable : {"http_proxy", "https_proxy", "HTTPS_PROXY"})
      set_env(variable, c.proxy.c_str());
    std::string local = path("out.bin");
    remove(local.c_str());
    object_id object = run_for(c.url, local.c_str());
    for (const char *variable : {"http_proxy", "https_proxy", "HTTPS_PROXY"})
      set_env(variable, nullptr);
    std::string status = status_of(object);
    EXPECT_EQ(status.find("not-the-password"), std::string::npos) << status;
    if (c.status.empty()) {
      EXPECT_EQ(status, "Successfully downloaded 500 bytes");
      EXPECT_EQ(read_file(local), docroot_file("500.bin"));
    } else {
      EXPECT_EQ(status, c.status);
      EXPECT_FALSE(path_exists(local));
      expect_untouched(object);
    }
  }
}

// The request carries no User-Agent: libcurl sends none unless told.
TEST_F(AnswerTest, RequestCarriesNoUserAgent) {
  std::string local = path("request.txt");
  object_id object = run_for(scripted_url("/request"), local.c_str());
  std::optional<std::string> request = read_file(local);
  ASSERT_TRUE(request) << status_of(object);
  EXPECT_EQ(request->rfind("GET /request HTTP/1.1\r\n", 0), 0u) << *request;
  for (char &c : *request) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  EXPECT_EQ(request->find("user-agent:"), std::string::npos) << *request;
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

// True when `text` is valid UTF-8.
bool valid_utf8(const std::string &text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                    : (lead >> 3) == 30 ? 4 : 0;
    if (!length || i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// A status that names a file or a host keeps its reason whole however long
// the name: the name gives way from its front, at a character's edge.
TEST_F(AnswerTest, LongNamesGiveWayFromTheirFrontAndKeepTheReason) {
#ifdef _WIN32
  const std::string piece(60, 'e');  // the test's own names are in the ANSI code page
#else
  std::string piece;  // two bytes a character: a cut in the middle shows
  for (int i = 0; i < 30; ++i) piece += "\xC3\xA9";
#endif
  std::string deep = dir;
  while (deep.size() < dir.size() + 300) deep += "/" + piece;
  make_dirs(deep);
  std::string file = deep + "/" + piece + ".bin", folder = deep + "/" + piece;
  write_file(file, OLD);
  make_dirs(folder);
  std::string host;
  while (host.size() < 300) host += std::string(50, 'h') + ".";
  host += "invalid";
  set_env("https_proxy", ("http://" + scripted_authority()).c_str());
  set_env("HTTPS_PROXY", ("http://" + scripted_authority()).c_str());
  set_env("no_proxy", nullptr);
  set_env("NO_PROXY", nullptr);
  struct {
    const char *name;
    std::string url, local, head, tail;
  } texts[] = {
      {"the same file", file_url(file), file,
       "Failed writing received data to disk/application: ...",
       piece + ".bin: the URL names this very file; it was left as it was (error: 23)"},
      {"a folder", file_url(folder), path("out.bin"),
       std::string(curl_easy_strerror(CURLE_FILE_COULDNT_READ_FILE)) + ": ...",
       piece + ": is a folder, not a file; the local file was left as it was (error: 37)"},
      {"a missing folder", nginx_url("/500.bin"), deep + "/missing/" + piece,
       std::string(SINK_FAILED_TEXT) + ": ...",
       "/missing/" + piece + ": " + system_words(ENOENT, 3) + " (error: 23)"},
      {"a tunnel to a long host", "https://" + host + "/", path("out.bin"),
       "The proxy refused the tunnel to ...", ".invalid:443: 403 (error: 22)"},
  };
  for (const auto &t : texts) {
    SCOPED_TRACE(t.name);
    object_id object = run_for(t.url, t.local.c_str());
    std::string status = status_of(object);
    EXPECT_TRUE(valid_utf8(status)) << status;
    EXPECT_EQ(status.rfind(t.head, 0), 0u) << status;
    ASSERT_GE(status.size(), t.tail.size());
    EXPECT_EQ(status.substr(status.size() - t.tail.size()), t.tail) << status;
    EXPECT_LE(status.find(" (error: "), 255u) << status;  // the error text's 256 bytes
    EXPECT_GE(status.find(" (error: "), 240u) << status;  // filled, not cut early
    expect_untouched(object);
  }
  set_env("https_proxy", nullptr);
  set_env("HTTPS_PROXY", nullptr);
  EXPECT_EQ(read_file(file), OLD);
}

// libcurl quotes a proxy variable it cannot use in its text; the status
// shows that URL with its user information masked, in every failing
// shape: parsed (its path's "@" kept), and not (all before the last "@").
TEST_F(AnswerTest, ProxyPasswordNeverReachesTheStatus) {
  const std::string syntax = "Unsupported proxy syntax in '", scheme = "Unsupported proxy scheme for '";
  // libcurl 8 (the Windows DLL's) also says why it could not parse it.
  const bool eight = libcurl_8();
  const std::string port = "Port number was not a decimal number between 0 and 65535",
                    ipv6 = "Bad IPv6 address", malformed = "Malformed input to a URL function";
  struct {
    const char *proxy;
    std::string status, why_8;
  } proxies[] = {
      {"http://user:s3cret@127.0.0.1:99999", syntax + "http://***@127.0.0.1:99999'", port},
      {"socks9://user:s3cret@127.0.0.1:9", scheme + "socks9://***@127.0.0.1:9'", ""},
      {"ftp://user:s3cret@127.0.0.1:9/a@b", scheme + "ftp://***@127.0.0.1:9/a@b'", ""},
      {"http://user:s3cret@[::1", syntax + "http://***@[::1'", ipv6},
      {"http://user:s3 cret@127.0.0.1:9", syntax + "http://***@127.0.0.1:9'", malformed},
      {"http://user:s3/cret@[::1", syntax + "http://***@[::1'", port},
      {"user:s3cret@[::1", syntax + "***@[::1'", ipv6},
      {"http://u@x:s3cret@127.0.0.1:99999/", syntax + "http://***@127.0.0.1:99999/'", port},
  };
  set_env("no_proxy", nullptr);
  set_env("NO_PROXY", nullptr);
  for (const auto &p : proxies) {
    SCOPED_TRACE(p.proxy);
    set_env("http_proxy", p.proxy);
    std::string local = path("out.bin");
    object_id object = run_for("http://127.0.0.1:1/data.bin", local.c_str());
    set_env("http_proxy", nullptr);
    std::string why = eight && !p.why_8.empty() ? ": " + p.why_8 : "";
    int code = p.status.rfind(syntax, 0) == 0 ? 5 : 7;
    EXPECT_EQ(status_of(object), p.status + why + " (error: " + std::to_string(code) + ")");
    EXPECT_FALSE(path_exists(local));
    expect_untouched(object);
  }
}

// An apostrophe inside one of libcurl's words opens no quotation: its
// text is kept whole, the cause and the file or host it names, with
// nothing masked ("Couldn't connect to server", "Couldn't open file").
TEST_F(AnswerTest, LibcurlsWordsWithAnApostropheAreKeptWhole) {
  for (const char *variable : {"http_proxy", "HTTP_PROXY", "all_proxy", "ALL_PROXY"})
    set_env(variable, nullptr);
  struct {
    const char *name;
    std::string url, shown, tail;
  } texts[] = {
      {"a port where nothing listens", "http://127.0.0.1:1/data.bin", "127.0.0.1 port 1",
       "connect to server (error: 7)"},
      {"a file:// source that is not there", file_url(path("missing-source.bin")),
       "missing-source.bin", " (error: 37)"},
  };
  for (const auto &t : texts) {
    SCOPED_TRACE(t.name);
    std::string local = path("out.bin");
    object_id object = run_for(t.url, local.c_str());
    std::string status = status_of(object);
    EXPECT_EQ(status.find("***"), std::string::npos) << status;
    EXPECT_NE(status.find(t.shown), std::string::npos) << status;
    ASSERT_GE(status.size(), t.tail.size()) << status;
    EXPECT_EQ(status.substr(status.size() - t.tail.size()), t.tail) << status;
    EXPECT_FALSE(path_exists(local));
    expect_untouched(object);
  }
}

// A password too long for libcurl's text (which it cuts at 255 bytes, so
// that its quote no longer closes, and an "@" or a quote inside the
// password may be all that is left of it) never reaches the status, from
// any variable libcurl reads a proxy from, in either failing shape.
TEST_F(AnswerTest, LongProxyPasswordNeverReachesTheStatus) {
  struct {
    const char *variable, *url;
  } variables[] = {
      {"http_proxy", "http://127.0.0.1:1/data.bin"},
      {"https_proxy", "https://127.0.0.1:1/data.bin"},
      {"HTTPS_PROXY", "https://127.0.0.1:1/data.bin"},
      {"all_proxy", "http://127.0.0.1:1/data.bin"},
      {"ALL_PROXY", "https://127.0.0.1:1/data.bin"},
      {"ftp_proxy", "ftp://127.0.0.1:1/data.bin"},
      {"FTP_PROXY", "ftp://127.0.0.1:1/data.bin"},
  };
  // The password's pieces, each of which must not show: "s3cret", and
  // runs of its filler, also after a quote or an "@" inside it.
  struct {
    const char *name;
    std::string password;
  } passwords[] = {
      {"200 bytes", "s3cret" + std::string(194, '7')},
      {"240 bytes", "s3cret" + std::string(234, '7')},
      {"1000 bytes", "s3cret" + std::string(994, '7')},
      {"a quote and an @ inside", "s3cret'" + std::string(120, '7') + "@" + std::string(200, '7')},
      {"an @ inside", "s3cret" + std::string(150, '7') + "@" + std::string(150, '7')},
  };
  const char *const shapes[] = {"http://user:%s@127.0.0.1:99999", "socks9://user:%s@127.0.0.1:9"};
  const char *const all[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                             "ALL_PROXY",  "ftp_proxy",   "FTP_PROXY",   "no_proxy",
                             "NO_PROXY"};
  for (const char *variable : all) set_env(variable, nullptr);
  for (const auto &v : variables) {
    for (const auto &p : passwords) {
      for (const char *shape : shapes) {
        std::string proxy = shape;
        proxy.replace(proxy.find("%s"), 2, p.password);
        SCOPED_TRACE(std::string(v.variable) + ", " + p.name + ", " + shape);
        set_env(v.variable, proxy.c_str());
        std::string local = path("out.bin");
        object_id object = run_for(v.url, local.c_str());
        set_env(v.variable, nullptr);
        std::string status = status_of(object);
        EXPECT_EQ(status.find("s3cret"), std::string::npos) << status;
        EXPECT_EQ(status.find("777"), std::string::npos) << status;
        EXPECT_NE(status.find("://***"), std::string::npos) << status;
        int code = 0;
        EXPECT_TRUE(status_error_code(status.c_str(), &code)) << status;
        EXPECT_TRUE(code == 5 || code == 7) << status;  // syntax, or scheme
        EXPECT_FALSE(path_exists(local));
        expect_untouched(object);
      }
    }
  }
}

// A server's bytes that libcurl quotes (a garbled RTSP CSeq header with a
// terminal's escape in it) show as %XX: the status holds no control byte
// and stays valid UTF-8. The local path, the host's own name, is shown as
// it was given.
TEST_F(AnswerTest, ServerBytesInLibcurlsTextShowAsHex) {
  struct {
    const char *name;
    std::string url, local, status;
  } texts[] = {
      {"a garbled CSeq", "rtsp://" + scripted_authority() + "/", path("out.bin"),
       "Unable to read the CSeq header: [CSeq: %FF%FE%1B]0;owned%07%0D%0A] (error: 85)"},
#ifndef _WIN32
      {"a control byte in the local path", nginx_url("/500.bin"), path("no\x01such/out.bin"),
       std::string(SINK_FAILED_TEXT) + ": " + path("no\x01such/out.bin") + ": " +
           strerror(ENOENT) + " (error: 23)"},
#endif
  };
  bool rtsp = supports("rtsp");
  for (const auto &t : texts) {
    SCOPED_TRACE(t.name);
    if (t.url.rfind("rtsp:", 0) == 0 && !rtsp) continue;  // the Windows libcurl has no RTSP
    object_id object = run_for(t.url, t.local.c_str());
    std::string status = status_of(object);
    EXPECT_EQ(status, t.status);
    if (t.url.rfind("rtsp:", 0) == 0) {
      for (unsigned char byte : status) EXPECT_TRUE(byte >= 0x20 && byte < 0x7F) << status;
    }
    EXPECT_TRUE(valid_utf8(status)) << status;
    EXPECT_FALSE(path_exists(t.local));
    expect_untouched(object);
  }
  if (!rtsp) GTEST_SKIP() << "this libcurl has no RTSP";
}

// The count in the status is what the file holds: a body that libcurl
// decoded (gzip as a transfer encoding) counts its decoded bytes, not the
// 317 that came over the wire.
TEST_F(AnswerTest, CountIsTheBytesWrittenToTheFile) {
  if (!(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_LIBZ))
    GTEST_SKIP() << "this libcurl decodes no gzip (the Windows one has no zlib)";
  std::string local = path("out.bin");
  object_id object = run_for(scripted_url("/gzip/3000"), local.c_str());
  EXPECT_EQ(status_of(object), "Successfully downloaded 3000 bytes");
  EXPECT_TRUE(read_file(local) == pattern(3000));
}

// The answers a device, a FIFO or a pipe takes: a body, and the bodiless
// ones, each with what goes into the sink.
struct sink_answer {
  const char *name;
  std::string url, body;
};
std::vector<sink_answer> answers_for_a_sink() {
  return {
      {"200", nginx_url("/500.bin"), docroot_file("500.bin")},
      {"empty 200", nginx_url("/empty.bin"), ""},
      {"204", nginx_url("/no-content"), ""},
      {"205 with a body", scripted_url("/status/205/12"), ""},
      {"304", scripted_url("/status/304/0"), ""},
  };
}

// A device or a FIFO that LocalFile names is taken for every answer: the
// body goes into it, and a bodiless one (204, 205, an empty 200, and a 304
// too) writes nothing and is a success that names it; it is opened and
// closed, so that a FIFO's reader sees the end.
TEST_F(AnswerTest, DeviceOrFifoTakesEveryAnswer) {
  const std::vector<sink_answer> answers = answers_for_a_sink();
#ifdef _WIN32
  const std::vector<std::string> sinks = {"NUL"};
#else
  const std::vector<std::string> sinks = {"/dev/null", path("fifo")};
#endif
  for (const auto &a : answers) {
    for (const std::string &sink : sinks) {
      SCOPED_TRACE(std::string(a.name) + " into " + sink);
#ifndef _WIN32
      int reader = -1;
      if (sink != "/dev/null") {
        remove(sink.c_str());
        ASSERT_EQ(mkfifo(sink.c_str(), 0600), 0);
        reader = open(sink.c_str(), O_RDONLY | O_NONBLOCK);  // a reader, before the call
        ASSERT_GE(reader, 0);
      }
#endif
      object_id object = run_for(a.url, sink.c_str());
      EXPECT_EQ(status_of(object), "Successfully downloaded " + std::to_string(a.body.size()) +
                                       " bytes");
      EXPECT_EQ(int_param(object, "captured"), 6);
      EXPECT_EQ(string_param(object, "OutputFile"), sink);
#ifndef _WIN32
      if (reader >= 0) {
        // A hang-up shows only once a writer has opened it since, and closed it.
        pollfd ready = {reader, POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 0), 1);
        EXPECT_TRUE(ready.revents & POLLHUP);
        std::string got;
        char block[4096];
        for (ssize_t n; (n = read(reader, block, sizeof block)) > 0;) got.append(block, n);
        EXPECT_TRUE(got == a.body) << got.size();
        close(reader);
        remove(sink.c_str());
      }
#endif
    }
  }
}

#ifdef _WIN32
// A named pipe that LocalFile names is told by its name, and opened only
// to be written: its server, which takes one connection at a time here,
// sees one for every answer, with the body in it (none for a bodiless
// answer), and the download is a success that names it.
TEST_F(AnswerTest, NamedPipeTakesEveryAnswerThroughOneConnection) {
  const std::vector<sink_answer> answers = answers_for_a_sink();
  int index = 0;
  for (const auto &a : answers) {
    SCOPED_TRACE(a.name);
    std::string pipe_name = "\\\\.\\pipe\\geturl-test-" +
                            std::to_string(GetCurrentProcessId()) + "-" + std::to_string(index++);
    HANDLE pipe = CreateNamedPipeA(pipe_name.c_str(), PIPE_ACCESS_INBOUND,
                                   PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 0, 65536,
                                   0, nullptr);
    ASSERT_NE(pipe, INVALID_HANDLE_VALUE);
    std::string got;
    std::thread server([pipe, &got] {  // the first connection, read to its end
      bool connected = ConnectNamedPipe(pipe, nullptr) || GetLastError() == ERROR_PIPE_CONNECTED;
      char block[4096];
      DWORD n = 0;
      while (connected && ReadFile(pipe, block, sizeof block, &n, nullptr) && n > 0)
        got.append(block, n);
    });
    object_id object = run_for(a.url, pipe_name.c_str());
    // Where the module never connected, the server waits still: a marked
    // connection of the test's own ends that. Where it did, the pipe's one
    // instance is taken until the server lets go, and this open fails.
    HANDLE mine = CreateFileA(pipe_name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                              nullptr);
    if (mine != INVALID_HANDLE_VALUE) {
      DWORD n = 0;
      WriteFile(mine, "[not the module]", 16, &n, nullptr);
      CloseHandle(mine);
    }
    server.join();
    CloseHandle(pipe);
    EXPECT_EQ(status_of(object), "Successfully downloaded " + std::to_string(a.body.size()) +
                                     " bytes");
    EXPECT_EQ(string_param(object, "OutputFile"), pipe_name);
    EXPECT_TRUE(got == a.body) << got.substr(0, 40);
  }
}
#endif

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
