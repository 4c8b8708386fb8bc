// The body sink on its own: when and how the local file is opened.
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "../download/download_target.h"
#include "../download/store_chunk.h"
#include "../platform/platform.h"
#include "support.h"

namespace {

using SinkTest = ScratchTest;

// A target as geturl makes it, with no transfer behind it: every chunk is
// taken as the resource's.
download_target target_for(const char *path, open_rule rule) {
  return make_download_target(path, "", rule, nullptr);
}

size_t store(download_target &target, const std::string &chunk) {
  return store_chunk(const_cast<char *>(chunk.data()), 1, chunk.size(), &target);
}

TEST_F(SinkTest, HostPathIsEmptiedOnFirstChunkThenAppended) {
  std::string local = path("out");
  write_file(local, "old contents that are longer");
  download_target target = target_for(local.c_str(), OPEN_HOST_PATH);
  EXPECT_EQ(read_file(local), "old contents that are longer");  // not before
  EXPECT_EQ(store(target, "first,"), 6u);
  EXPECT_EQ(store(target, "second"), 6u);
  ASSERT_TRUE(close_target(&target));
  EXPECT_EQ(read_file(local), "first,second");
}

// The names the module chose itself are never opened through what
// another program put there: a generated name through nothing at all, the
// fixed fallback name through no link.
TEST_F(SinkTest, ChosenNamesAreNeverFollowed) {
  std::string victim = path("victim");
  write_file(victim, "keep me");
  std::string existing = path("QZ_existing");
  write_file(existing, "keep me too");
  struct {
    const char *name;
    open_rule rule;
  } taken[] = {
      {"QZ_existing", OPEN_NEW},
#ifndef _WIN32
      {"QZ_link", OPEN_NEW}, {"QZ_dangling", OPEN_NEW},
      {"QZ_link", OPEN_NO_LINK}, {"QZ_dangling", OPEN_NO_LINK},
#endif
  };
#ifndef _WIN32
  ASSERT_EQ(symlink(victim.c_str(), path("QZ_link").c_str()), 0);
  ASSERT_EQ(symlink(path("nothing").c_str(), path("QZ_dangling").c_str()), 0);
#endif
  for (const auto &t : taken) {
    SCOPED_TRACE(std::string(t.name) +
                 (t.rule == OPEN_NEW ? " as a new name" : " as the fixed name"));
    std::string name = path(t.name);
    download_target target = target_for(name.c_str(), t.rule);
    EXPECT_EQ(store(target, "attack"), static_cast<size_t>(-1));
    EXPECT_EQ(target.file, nullptr);
  }
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(existing), "keep me too");
  EXPECT_FALSE(path_exists(path("nothing")));
}

TEST_F(SinkTest, FixedFallbackNameReplacesAPlainFileOfItsOwn) {
  std::string local = path("QZ_URL_tmp");
  write_file(local, "the previous fallback download");
  download_target target = target_for(local.c_str(), OPEN_NO_LINK);
  EXPECT_EQ(store(target, "new"), 3u);
  ASSERT_TRUE(close_target(&target));
  EXPECT_EQ(read_file(local), "new");
}

TEST_F(SinkTest, GeneratedNameIsCreated) {
  std::string local = path("QZ_new");
  download_target target = target_for(local.c_str(), OPEN_NEW);
  EXPECT_EQ(store(target, std::string("a\r\nb\0c", 6)), 6u);
  ASSERT_TRUE(close_target(&target));
  EXPECT_EQ(read_file(local), std::string("a\r\nb\0c", 6));  // binary
}

TEST_F(SinkTest, UnopenablePathFailsWithoutWriting) {
  std::string local = path("no/such/dir/out");
  download_target target = target_for(local.c_str(), OPEN_HOST_PATH);
  EXPECT_EQ(store(target, "data"), static_cast<size_t>(-1));
  EXPECT_FALSE(path_exists(path("no")));
}

// What is a device, told without opening it, by the one rule that the
// module and om-host share: a pipe on another host is one, its host's
// shares and the device namespace's drives and volumes are not.
TEST_F(SinkTest, DevicesAreToldByTheirNames) {
  write_file(path("plain"), "x");
  struct row {
    std::string path;
    bool device;
  };
  std::vector<row> rows = {{path("plain"), false}, {path("missing"), false}, {dir, false}};
#ifdef _WIN32
  rows.insert(rows.end(), {
      {"NUL", true},
      {"CONOUT$", true},
      {"conin$", true},
      {"\\\\.\\COM1", true},
      {"\\\\.\\pipe\\geturl", true},
      {"\\\\server\\pipe\\geturl", true},
      {"\\\\server\\PIPE\\geturl", true},
      {"//server/pipe/geturl", true},
      {"\\\\?\\UNC\\server\\pipe\\geturl", true},
      {"\\\\server\\pipes\\geturl", false},
      {"\\\\server\\share\\pipe\\geturl", false},
      {"\\\\?\\UNC\\server\\share\\x", false},
      {"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\x", false},
      {"\\\\.\\C:\\data\\x", false},
      {"C:\\data\\x.txt", false},
  });
#else
  std::string fifo = path("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  rows.insert(rows.end(), {{"/dev/null", true}, {fifo, true}});
#endif
  for (const row &each : rows)
    EXPECT_EQ(device_at(each.path.c_str()), each.device) << each.path;
}

}  // namespace
