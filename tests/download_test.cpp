// The geturl method end to end: the module loaded at run time, driven by
// the stand-in object model, fetching from real servers on 127.0.0.1.
#include <climits>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <sys/stat.h>

#ifdef _WIN32
#include <direct.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#endif

#include "support.h"

namespace {

class DownloadTest : public ScratchTest {
 protected:
  int32_t run(object_id object, int32_t flags = 8) {
    standin_clear_calls();
    return loaded_geturl()(object, flags);
  }
  // Makes a download without "LocalFile" fall back to the fixed name, in
  // the scratch directory: a temp directory so deep that no generated name
  // fits 255 characters, and the scratch directory as the current one.
  void use_fixed_name() {
    std::string deep = dir;
    while (deep.size() < 300) deep += "/" + std::string(60, 'd');
    make_dirs(deep);
    set_env("TMP", deep.c_str());
    change_dir(dir);
  }
};

// Whether a descriptor (a handle on Windows) of this process open on `path`
// would be inherited by a child process; none when nothing has it open.
std::optional<bool> inherited_if_open(const std::string &path) {
#ifdef _WIN32
  // Handle values are multiples of 4; a value that is no handle fails.
  HANDLE mine = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  BY_HANDLE_FILE_INFORMATION want, info;
  std::optional<bool> found;
  if (mine != INVALID_HANDLE_VALUE && GetFileInformationByHandle(mine, &want)) {
    for (uintptr_t value = 4; value < 0x10000 && !found; value += 4) {
      HANDLE handle = reinterpret_cast<HANDLE>(value);
      DWORD flags = 0;
      if (handle == mine || GetFileType(handle) != FILE_TYPE_DISK ||
          !GetFileInformationByHandle(handle, &info) || !GetHandleInformation(handle, &flags))
        continue;
      if (info.dwVolumeSerialNumber == want.dwVolumeSerialNumber &&
          info.nFileIndexHigh == want.nFileIndexHigh && info.nFileIndexLow == want.nFileIndexLow)
        found = (flags & HANDLE_FLAG_INHERIT) != 0;
    }
  }
  if (mine != INVALID_HANDLE_VALUE) CloseHandle(mine);
  return found;
#else
  char *real = realpath(path.c_str(), nullptr);
  std::string wanted = real ? real : "";
  free(real);
  for (const std::string &fd : list_dir("/proc/self/fd")) {
    char target[4096];
    std::string link = "/proc/self/fd/" + fd;
    ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length <= 0 || wanted.empty() || std::string(target, length) != wanted) continue;
    int flags = fcntl(std::stoi(fd), F_GETFD);
    if (flags >= 0) return (flags & FD_CLOEXEC) == 0;
  }
  return std::nullopt;
#endif
}

// The module's calls, without its progress reports.
std::vector<std::string> calls_without_progress() {
  std::vector<std::string> lines;
  for (const std::string &line : calls())
    if (line.rfind("OMstatus_check", 0) != 0) lines.push_back(line);
  return lines;
}

TEST_F(DownloadTest, WithoutReadableUrlReturnsZeroAndTouchesNothing) {
  enum url_kind { ABSENT, INTEGER, STATUS_ONE_BUT_NO_STRING };
  for (url_kind kind : {ABSENT, INTEGER, STATUS_ONE_BUT_NO_STRING}) {
    SCOPED_TRACE(kind);
    object_id object = object_with(nullptr, path("out").c_str());
    if (kind == INTEGER) standin_set_int(object, "URL", 5);
    if (kind == STATUS_ONE_BUT_NO_STRING) standin_set_missing_string(object, "URL");
    standin_set_int(object, "captured", 3);

    EXPECT_EQ(run(object), 0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"OMstr_to_name URL",
                                                 "OMget_name_str_val URL"}));
    EXPECT_FALSE(string_param(object, "status"));
    EXPECT_FALSE(string_param(object, "OutputFile"));
    EXPECT_EQ(int_param(object, "captured"), 3);
    EXPECT_TRUE(list_dir(dir).empty());
  }
}

TEST_F(DownloadTest, DownloadsIntoLocalFileThenRecordsOutcomeInOrder) {
  std::string local = path("page.bin");
  object_id object = object_with(nginx_url("/500.bin").c_str(), local.c_str());

  EXPECT_EQ(run(object), 1);

  EXPECT_EQ(read_file(local), docroot_file("500.bin"));
  EXPECT_EQ(calls_without_progress(),
            (std::vector<std::string>{
                "OMstr_to_name URL", "OMget_name_str_val URL",
                "OMstr_to_name LocalFile", "OMget_name_str_val LocalFile",
                "OMstr_to_name captured", "OMget_name_int_val captured",
                "OMstr_to_name captured", "OMset_name_int_val captured 1",
                "OMstr_to_name OutputFile", "OMset_name_str_val OutputFile " + local,
                "OMstr_to_name status",
                "OMset_name_str_val status Successfully downloaded 500 bytes"}));
  EXPECT_EQ(calls().back(), "OMset_name_str_val status Successfully downloaded 500 bytes");
  EXPECT_EQ(status_of(object), "Successfully downloaded 500 bytes");
  EXPECT_EQ(string_param(object, "OutputFile"), local);
  EXPECT_EQ(int_param(object, "captured"), 1);
}

TEST_F(DownloadTest, BodiesArriveWhole) {
  struct {
    std::string url, expected;
  } cases[] = {
      {nginx_url("/big.bin"), docroot_file("big.bin")},       // many chunks
      {scripted_url("/chunked/50000"), pattern(50000)},      // no length
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.url);
    std::string local = path("body");
    object_id object = object_with(c.url.c_str(), local.c_str());
    EXPECT_EQ(run(object), 1);
    EXPECT_EQ(status_of(object),
              "Successfully downloaded " + std::to_string(c.expected.size()) + " bytes");
    EXPECT_TRUE(read_file(local) == c.expected);
  }
}

TEST_F(DownloadTest, FileUrlCopiesLocalFile) {
  std::string source = path("source.bin"), local = path("copy.bin");
  write_file(source, pattern(70000));
  object_id object = object_with(file_url(source).c_str(), local.c_str());
  EXPECT_EQ(run(object), 1);
  EXPECT_EQ(status_of(object), "Successfully downloaded 70000 bytes");
  EXPECT_TRUE(read_file(local) == pattern(70000));
}

// While the call runs, the file holds what arrived more than about a second
// ago, also while the server is silent: another program (om-host's bar)
// reads true bytes, and a process that is killed keeps them.
TEST_F(DownloadTest, FileHoldsWhatArrivedWhileTheCallRuns) {
  struct {
    const char *name;
    std::string url;
    size_t arrived;  // before the server falls silent
  } stalls[] = {
      {"204,800 of 1 MiB, then a stall", scripted_url("/stall/204800/1048576/4000"), 204800},
      {"1 KiB with no size, then a pause", scripted_url("/trickle/2048/1024/4000"), 1024},
      // the stream's buffer full to its last byte, which it writes out
      // only when the next byte comes
      {"512 KiB, two buffers' worth, then a stall", scripted_url("/stall/524288/1048576/4000"),
       524288},
  };
  for (const auto &s : stalls) {
    SCOPED_TRACE(s.name);
    std::string local = path("part.bin");
    remove(local.c_str());
    object_id object = object_with(s.url, local);
    // Whether the call had ended is told by this flag, not by "status":
    // the object is the call's while it runs.
    std::atomic<bool> ended{false};
    std::thread call([object, &ended] {
      loaded_geturl()(object, 8);
      ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    std::optional<std::string> now = read_file(local);
    bool ended_before_look = ended;
    call.join();
    EXPECT_FALSE(ended_before_look) << "the call had ended: " << status_of(object);
    ASSERT_TRUE(now);
    EXPECT_EQ(now->size(), s.arrived);
    EXPECT_TRUE(*now == pattern(now->size()));
  }
}

// Bytes that come in small pieces reach the file within about a second,
// whatever the pace, also where the pieces stop for a while: the test
// watches the file while the call runs and takes for each piece the time
// from when it was sent (at the latest: the server keeps its schedule from
// the first piece, which the module writes at once) to when the file held
// it. The module keeps to well under a second here; 1.5 s leaves room for
// a loaded machine, where the server's pieces and this test's looks may
// come a few hundred milliseconds late. A sink that made the file current
// only a second after it last did so had the first piece of each group
// after a pause wait 1.6 s.
TEST_F(DownloadTest, FileKeepsUpWithATrickle) {
  using clock = std::chrono::steady_clock;
  struct {
    const char *name;
    size_t pieces;
    int every_ms, group, pause_ms;  // the scripted server's /trickle
  } trickles[] = {
      {"a piece every 0.3 s", 14, 300, 1, 0},
      {"three pieces 0.3 s apart, then a pause of 0.9 s", 10, 300, 3, 900},
  };
  const size_t piece = 1000;
  for (const auto &t : trickles) {
    SCOPED_TRACE(t.name);
    std::string local = path("trickle.bin");
    remove(local.c_str());
    object_id object = object_with(
        scripted_url("/trickle/" + std::to_string(piece * t.pieces) + "/" + std::to_string(piece) +
                     "/" + std::to_string(t.every_ms) + "/" + std::to_string(t.group) + "/" +
                     std::to_string(t.pause_ms)),
        local);
    std::atomic<bool> ended{false};
    std::thread call([object, &ended] {
      loaded_geturl()(object, 8);
      ended = true;
    });
    std::vector<std::pair<clock::time_point, size_t>> looks;  // when, bytes held
    while (!ended) {
      clock::time_point when = clock::now();  // before the look: errs for the module
      std::optional<std::string> held = read_file(local);
      looks.push_back({when, held ? held->size() : 0});
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    clock::time_point ended_at = clock::now();  // the file then holds all
    call.join();
    EXPECT_EQ(status_of(object),
              "Successfully downloaded " + std::to_string(piece * t.pieces) + " bytes");
    EXPECT_TRUE(read_file(local) == pattern(piece * t.pieces));
    auto first = std::find_if(looks.begin(), looks.end(), [](auto &l) { return l.second > 0; });
    ASSERT_NE(first, looks.end()) << "the file stayed empty while the call ran";
    for (size_t k = 1; k < t.pieces; ++k) {
      int sent_ms = static_cast<int>(k) * t.every_ms +
                    static_cast<int>((k + t.group - 1) / t.group) * t.pause_ms;
      clock::time_point sent = first->first + std::chrono::milliseconds(sent_ms);
      auto held = std::find_if(first, looks.end(),
                               [&](auto &l) { return l.second >= (k + 1) * piece; });
      clock::time_point in_file = held == looks.end() ? ended_at : held->first;
      double waited = std::chrono::duration<double>(in_file - sent).count();
      EXPECT_LE(waited, 1.5) << "piece " << k << " reached the file " << waited
                             << " s after it was sent";
    }
  }
}

// The file's size at each progress report of a download of `url` into
// `local`, looked at from the report (on the call's thread, right after
// the module made the file current for it); -1 before the file is made.
std::vector<long long> sizes_at_reports(const std::string &url, const std::string &local) {
  struct look {
    std::string path;
    std::vector<long long> sizes;
  } seen{local, {}};
  standin_on_status_check(
      [](int32_t, const char *, void *context) {
        look *seen = static_cast<look *>(context);
        struct stat info;
        seen->sizes.push_back(stat(seen->path.c_str(), &info) == 0 ? info.st_size : -1);
      },
      &seen);
  object_id object = object_with(url, local);
  standin_clear_calls();
  loaded_geturl()(object, 8);
  standin_on_status_check(nullptr, nullptr);
  EXPECT_EQ(status_of(object).rfind("Successfully downloaded ", 0), 0u) << status_of(object);
  return seen.sizes;
}

// The first bytes reach the file at once: the host, told the first
// percentage, finds them there (a small body in pieces 0.3 s apart).
TEST_F(DownloadTest, FirstBytesAreInTheFileAtTheFirstReport) {
  std::vector<long long> sizes = sizes_at_reports(scripted_url("/slow"), path("slow.bin"));
  auto first = std::find_if(sizes.begin(), sizes.end(), [](long long s) { return s >= 0; });
  ASSERT_NE(first, sizes.end()) << "no report after the file was made";
  EXPECT_GT(*first, 0) << "the first bytes waited in the stream";
}

// A body that comes fast goes out in the stream's whole buffers, on its
// edges in the file: after the first bytes (written at once, wherever
// they end), the writes are aligned again, and the file's size at every
// report is a multiple of 256 KiB. (A slow moment may make the file
// current in between, once or twice.)
TEST_F(DownloadTest, FastBodyIsWrittenOnTheBuffersEdges) {
  const long long edge = 256 * 1024;
  std::vector<long long> sizes = sizes_at_reports(nginx_url("/big.bin"), path("big.bin"));
  auto first = std::find_if(sizes.begin(), sizes.end(), [](long long s) { return s > 0; });
  ASSERT_NE(first, sizes.end());
  std::vector<long long> off_edge;
  for (auto at = first + 1; at != sizes.end(); ++at)
    if (*at != *first && *at % edge != 0 &&
        std::find(off_edge.begin(), off_edge.end(), *at) == off_edge.end())
      off_edge.push_back(*at);
  EXPECT_LE(off_edge.size(), 2u) << off_edge.size() << " sizes off the edges after the first, "
                                 << *first << " bytes, of " << sizes.size() << " reports";
}

#ifndef _WIN32
// The write calls this thread has made so far, as the kernel counts them,
// or -1 where it does not say. (The module's stream writes through the C
// library's own inner call, which no write() of this program's can stand
// in for, as file_source_test.cpp stands in for open().)
long long writes_so_far() {
  FILE *io = fopen("/proc/thread-self/io", "r");
  if (!io) return -1;
  long long count = -1;
  char line[128];
  while (fgets(line, sizeof line, io))
    if (sscanf(line, "syscw: %lld", &count) == 1) break;
  fclose(io);
  return count;
}

// Bytes that trickle in reach the file in few writes: the first at once,
// then about twice a second, not at every progress call (here about one
// for each of 60 pieces, 50 ms apart).
TEST_F(DownloadTest, TrickleReachesTheFileInFewWrites) {
  if (writes_so_far() < 0) GTEST_SKIP() << "no /proc/thread-self/io here";
  std::string local = path("trickle.bin");
  object_id object = object_with(scripted_url("/trickle/6000/100/50"), local);
  long long before = writes_so_far();
  EXPECT_EQ(run(object), 1);
  long long writes = writes_so_far() - before;
  EXPECT_EQ(status_of(object), "Successfully downloaded 6000 bytes");
  EXPECT_TRUE(read_file(local) == pattern(6000));
  EXPECT_GE(writes, 2);   // the first bytes, and the rest at the end
  EXPECT_LE(writes, 20);  // 3 s: about 7, and the last at the end
}
#endif

TEST_F(DownloadTest, CapturedCountsSuccessfulDownloadsOnly) {
  enum prior { ABSENT, TEXT, VALUE };
  struct {
    prior kind;
    int32_t value, after_success;
  } cases[] = {
      {ABSENT, 0, 1}, {TEXT, 0, 1}, {VALUE, 1, 2}, {VALUE, 41, 42},
      {VALUE, -5, -4}, {VALUE, INT32_MAX, INT32_MAX}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.value);
    object_id object = object_with(nginx_url("/500.bin").c_str(), path("a").c_str());
    if (c.kind == TEXT) standin_set_string(object, "captured", "7");
    if (c.kind == VALUE) standin_set_int(object, "captured", c.value);
    run(object);
    EXPECT_EQ(int_param(object, "captured"), c.after_success);

    standin_set_string(object, "URL", nginx_url("/missing").c_str());
    run(object);
    EXPECT_EQ(int_param(object, "captured"), c.after_success);
  }
}

// Every failure, from the server, libcurl, the URL or the local file:
// "status" is libcurl's text (its general text for the code where it left
// none, which is then the whole status) and the code, written last;
// "captured" and "OutputFile" keep their values; the local file is as it
// was, or holds what had arrived; nothing else is made.
TEST_F(DownloadTest, FailuresSayWhyAndKeepObjectAndFiles) {
  const std::string old_contents = "old contents";
  // Where the libcurls differ: 7.88 (Linux) leaves its error text empty
  // for a malformed URL, and its general text for the code stands in,
  // where 8 (the Windows DLL's) names what is wrong; a header beyond
  // libcurl's limit is "out of memory" (27) to 7.88 and "too large" (100)
  // to 8.
  const bool eight = libcurl_8();
  const std::string bad_url = "URL using bad/illegal format or missing URL (error: 3)";
  make_dirs(path("a directory"));
  const std::string out = path("out.bin");
  struct {
    const char *name;
    std::string url;
    int code;
    std::string status;  // the whole status where it is fixed, else ""
    std::string local;
    std::optional<std::string> file_after;  // of `out`; nullopt: no file at all
  } cases[] = {
      {"not found", nginx_url("/missing"), 22,
       "The requested URL returned error: 404 (error: 22)", out, old_contents},
      {"error status with a body", scripted_url("/status/500/2000"), 22, "", out, old_contents},
      {"refused", "http://127.0.0.1:1/", 7, "", out, old_contents},
      {"missing file", "file:///no/such/geturl/file", 37, "", out, old_contents},
      {"empty URL", "", 3,
       eight ? "URL rejected: Malformed input to a URL function (error: 3)" : bad_url, out,
       old_contents},
      {"no host", "http://", 3,
       eight ? "URL rejected: No host part in the URL (error: 3)" : bad_url, out, old_contents},
      {"port out of range", "http://127.0.0.1:99999/", 3,
       eight ? "URL rejected: Port number was not a decimal number between 0 and 65535 (error: 3)"
             : bad_url,
       out, old_contents},
      {"URL with a blank", nginx_url("/a b"), 3, "", out, old_contents},
      {"unknown scheme", "nosuch://127.0.0.1/", 1, "", out, old_contents},
      {"64 KiB URL", nginx_url("/" + std::string(64 * 1024, 'a')), 22, "", out, old_contents},
      {"non-ASCII URL", nginx_url("/\xc3\xbc\xe2\x82\xac.bin"), 22, "", out, old_contents},
      {"FTP server that turns every client away",
       "ftp://127.0.0.1:" + std::to_string(servers().ftp_421_port) + "/x", 28,
       "Timeout was reached (error: 28)", out, old_contents},
      {"header line too long", scripted_url("/longheader"), eight ? 100 : 27,
       eight ? "A value or data field grew larger than allowed (error: 100)"
             : "Out of memory (error: 27)",
       out, old_contents},
      {"body broken off", scripted_url("/broken/100/1000"), 18, "", out, pattern(100)},
      {"LocalFile in a missing folder", nginx_url("/500.bin"), 23, "",
       path("no/such/dir/out.bin"), std::nullopt},
      {"LocalFile is a folder", nginx_url("/500.bin"), 23, "", path("a directory"),
       std::nullopt},
      {"LocalFile is empty", nginx_url("/500.bin"), 23, "", "", std::nullopt},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.local == out) write_file(out, old_contents);
    object_id object = object_with(c.url, c.local);
    standin_set_int(object, "captured", 5);
    standin_set_string(object, "OutputFile", "earlier.bin");

    EXPECT_EQ(run(object), 1);

    std::string suffix = " (error: " + std::to_string(c.code) + ")";
    std::string text = status_of(object);
    if (!c.status.empty()) {
      EXPECT_EQ(text, c.status);
    }
    ASSERT_GT(text.size(), suffix.size()) << text;  // it says why
    EXPECT_EQ(text.substr(text.size() - suffix.size()), suffix);
    EXPECT_EQ(int_param(object, "captured"), 5);
    EXPECT_EQ(string_param(object, "OutputFile"), "earlier.bin");
    EXPECT_EQ(read_file(out), c.file_after);
    EXPECT_EQ(calls().back().rfind("OMset_name_str_val status ", 0), 0u);
    remove(out.c_str());
  }
  EXPECT_EQ(list_dir(dir), std::vector<std::string>{"a directory"});
  EXPECT_TRUE(list_dir(path("a directory")).empty());
}

TEST_F(DownloadTest, SelfSignedCertificateIsRefused) {
  if (running_under_wine())
    GTEST_SKIP() << "wine's Schannel does not verify certificates";
  std::string local = path("out.bin");
  object_id object = object_with(https_url("/500.bin").c_str(), local.c_str());
  EXPECT_EQ(run(object), 1);
  std::string text = status_of(object);
  EXPECT_NE(text.find("(error: 60)"), std::string::npos) << text;
  EXPECT_FALSE(read_file(local));
  EXPECT_FALSE(int_param(object, "captured"));
}

TEST_F(DownloadTest, EmptyResourceLeavesEmptyFile) {
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    std::string local = path("empty.out");
    if (existed) write_file(local, "old contents");
    object_id object = object_with(nginx_url("/empty.bin").c_str(), local.c_str());
    EXPECT_EQ(run(object), 1);
    EXPECT_EQ(status_of(object), "Successfully downloaded 0 bytes");
    EXPECT_EQ(read_file(local), "");
    EXPECT_EQ(int_param(object, "captured"), 1);
    EXPECT_EQ(string_param(object, "OutputFile"), local);
    remove(local.c_str());
  }
}

TEST_F(DownloadTest, WithoutLocalFileGeneratesNewName) {
  for (bool status_one_but_no_string : {false, true}) {
    SCOPED_TRACE(status_one_but_no_string);
    object_id object = object_with(nginx_url("/500.bin").c_str(), nullptr);
    if (status_one_but_no_string) standin_set_missing_string(object, "LocalFile");
    EXPECT_EQ(run(object), 1);
    std::optional<std::string> output = string_param(object, "OutputFile");
    ASSERT_TRUE(output);
    EXPECT_TRUE(same_dir(dir_part(*output), dir)) << *output;
    EXPECT_EQ(name_part(*output).rfind("QZ_", 0), 0u) << *output;
    EXPECT_EQ(read_file(*output), docroot_file("500.bin"));
    EXPECT_EQ(status_of(object), "Successfully downloaded 500 bytes");
  }
}

TEST_F(DownloadTest, NameTooLongForBufferFallsBackToFixedName) {
  use_fixed_name();

  object_id object = object_with(nginx_url("/500.bin").c_str(), nullptr);
  EXPECT_EQ(run(object), 1);
  EXPECT_EQ(string_param(object, "OutputFile"), "QZ_URL_tmp");
  EXPECT_EQ(read_file(path("QZ_URL_tmp")), docroot_file("500.bin"));
}

// What may stand at the fixed name before a fallback download, for a body
// and for a bodiless answer alike. Only a plain file of its own is
// replaced (a 204 empties it: each fallback download replaces the last);
// for anything else the download is a write failure, and neither the thing
// there nor what it leads to changes.
TEST_F(DownloadTest, FixedNameReplacesOnlyAPlainFileOfItsOwn) {
  enum standing { NOTHING, PLAIN_FILE, SYMLINK, DANGLING_SYMLINK, HARD_LINK, FIFO, DIRECTORY };
  struct {
    const char *name;
    standing kind;
  } cases[] = {{"nothing", NOTHING},     {"a file", PLAIN_FILE},
               {"a symlink", SYMLINK},   {"a dangling symlink", DANGLING_SYMLINK},
               {"a hard link", HARD_LINK}, {"a FIFO", FIFO},
               {"a directory", DIRECTORY}};
  struct {
    std::string url, body;
  } answers[] = {{nginx_url("/500.bin"), docroot_file("500.bin")}, {nginx_url("/no-content"), ""}};
  use_fixed_name();
  const std::string fixed = path("QZ_URL_tmp"), victim = path("victim");

  for (const auto &a : answers) {
    for (const auto &c : cases) {
      SCOPED_TRACE(std::string(c.name) + " before " + a.url);
      remove_tree(fixed);
      remove_tree(victim);
      write_file(victim, "keep me");
      bool made = true;
      switch (c.kind) {
        case NOTHING: break;
        case PLAIN_FILE: write_file(fixed, "an earlier download, longer than the next one"); break;
#ifdef _WIN32
        case HARD_LINK: made = CreateHardLinkA(fixed.c_str(), victim.c_str(), nullptr); break;
        case DIRECTORY: made = _mkdir(fixed.c_str()) == 0; break;
        case SYMLINK: {
          // A reparse point, where Windows lets this user make one (on
          // Windows 10 and later without elevation in developer mode;
          // wine cannot: there the row is left out).
          const DWORD unprivileged = 0x2;  // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
          CreateSymbolicLinkA(fixed.c_str(), victim.c_str(), unprivileged);
          DWORD shown = GetFileAttributesA(fixed.c_str());
          if (shown == INVALID_FILE_ATTRIBUTES || !(shown & FILE_ATTRIBUTE_REPARSE_POINT)) {
            remove(fixed.c_str());
            continue;
          }
          break;
        }
        default: continue;  // wine cannot show these to a Windows program
#else
        case SYMLINK: made = symlink(victim.c_str(), fixed.c_str()) == 0; break;
        case DANGLING_SYMLINK: made = symlink(path("nowhere").c_str(), fixed.c_str()) == 0; break;
        case HARD_LINK: made = link(victim.c_str(), fixed.c_str()) == 0; break;
        case FIFO: made = mkfifo(fixed.c_str(), 0600) == 0; break;
        case DIRECTORY: made = mkdir(fixed.c_str(), 0700) == 0; break;
#endif
      }
      ASSERT_TRUE(made);
#ifndef _WIN32
      // A FIFO's reader, there before the call, sees no writer come and
      // go: the FIFO is refused without being opened.
      int reader = c.kind == FIFO ? open(fixed.c_str(), O_RDONLY | O_NONBLOCK) : -1;
      if (c.kind == FIFO) {
        ASSERT_GE(reader, 0);
      }
#endif
      object_id object = object_with(a.url.c_str(), nullptr);
      standin_set_int(object, "captured", 4);

      EXPECT_EQ(run(object), 1);
#ifndef _WIN32
      if (reader >= 0) {
        pollfd ready = {reader, POLLIN, 0};
        EXPECT_EQ(poll(&ready, 1, 0), 0) << "the FIFO was opened: its reader saw an end";
        close(reader);
      }
#endif

      bool replaced = c.kind == NOTHING || c.kind == PLAIN_FILE;
      EXPECT_EQ(read_file(victim), "keep me");
      if (replaced) {
        EXPECT_EQ(status_of(object),
                  "Successfully downloaded " + std::to_string(a.body.size()) + " bytes");
        EXPECT_EQ(read_file(fixed), a.body);
        EXPECT_EQ(string_param(object, "OutputFile"), "QZ_URL_tmp");
      } else {
        std::string text = status_of(object);
        EXPECT_NE(text.find(" (error: 23)"), std::string::npos) << text;
        EXPECT_EQ(int_param(object, "captured"), 4);
        EXPECT_FALSE(string_param(object, "OutputFile"));
        EXPECT_FALSE(path_exists(path("nowhere")));
      }
    }
  }
}

// A child process that the host starts while a download runs inherits no
// open file of the module's, whichever way the local name came: looked at
// from the progress reports, while the file is open.
TEST_F(DownloadTest, NoChildProcessInheritsTheOpenFile) {
  enum name_from { LOCAL_FILE, GENERATED, FIXED };
  struct {
    const char *name;
    name_from from;
  } cases[] = {{"LocalFile", LOCAL_FILE}, {"a generated name", GENERATED},
               {"the fixed name", FIXED}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    struct look {
      std::string dir;
      int open_seen = 0, inherited_seen = 0;
    } seen;
    seen.dir = path(c.name);
    make_dirs(seen.dir);
    std::string local = seen.dir + "/big.bin";
    if (c.from == GENERATED) set_env("TMP", seen.dir.c_str());
    if (c.from == FIXED) {
      use_fixed_name();
      change_dir(seen.dir);
    }
    standin_on_status_check(
        [](int32_t, const char *, void *context) {
          look *seen = static_cast<look *>(context);
          for (const std::string &name : list_dir(seen->dir)) {
            std::optional<bool> inherited = inherited_if_open(seen->dir + "/" + name);
            seen->open_seen += inherited.has_value();
            seen->inherited_seen += inherited.value_or(false);
          }
        },
        &seen);
    object_id object =
        object_with(nginx_url("/big.bin").c_str(), c.from == LOCAL_FILE ? local.c_str() : nullptr);
    EXPECT_EQ(run(object), 1);
    standin_on_status_check(nullptr, nullptr);

    EXPECT_EQ(status_of(object), "Successfully downloaded 8388731 bytes");
    EXPECT_GT(seen.open_seen, 0) << "the file was never seen open";
    EXPECT_EQ(seen.inherited_seen, 0);
  }
}

}  // namespace
