// The body sink on its own: when and how the local file is opened.
#ifndef _WIN32
#include <unistd.h>
#endif

#include "../download/download.h"
#include "support.h"

namespace {

using SinkTest = ScratchTest;

// A target as geturl makes it, with no transfer behind it: every chunk is
// taken as the resource's.
download_target target_for(const char *path, open_rule rule) {
  return {path, "", nullptr, rule, nullptr, nullptr, ANSWER_UNJUDGED, {0, 0}, 0, 0, 0, 0, 0, 0};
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

TEST_F(SinkTest, GeneratedNameIsNeverOpenedWhenSomethingIsThere) {
  std::string victim = path("victim");
  write_file(victim, "keep me");
  std::string existing = path("QZ_existing");
  write_file(existing, "keep me too");
  std::vector<std::string> taken = {existing};
#ifndef _WIN32
  std::string link = path("QZ_link");
  ASSERT_EQ(symlink(victim.c_str(), link.c_str()), 0);
  std::string dangling = path("QZ_dangling");
  ASSERT_EQ(symlink(path("nothing").c_str(), dangling.c_str()), 0);
  taken.push_back(link);
  taken.push_back(dangling);
#endif
  for (const std::string &name : taken) {
    SCOPED_TRACE(name);
    download_target target = target_for(name.c_str(), OPEN_NEW);
    EXPECT_EQ(store(target, "attack"), static_cast<size_t>(-1));
    EXPECT_EQ(target.file, nullptr);
  }
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_EQ(read_file(existing), "keep me too");
  EXPECT_FALSE(path_exists(path("nothing")));
}

TEST_F(SinkTest, FixedFallbackNameIsEmptiedButNeverFollowed) {
  std::string local = path("QZ_URL_tmp");
  write_file(local, "the previous fallback download");
  download_target target = target_for(local.c_str(), OPEN_NO_LINK);
  EXPECT_EQ(store(target, "new"), 3u);
  ASSERT_TRUE(close_target(&target));
  EXPECT_EQ(read_file(local), "new");
#ifndef _WIN32
  std::string victim = path("victim");
  write_file(victim, "keep me");
  struct {
    const char *name, *points_to;
  } links[] = {{"QZ_link", "victim"}, {"QZ_dangling", "nothing"}};
  for (const auto &link : links) {
    SCOPED_TRACE(link.name);
    std::string at = path(link.name);
    ASSERT_EQ(symlink(path(link.points_to).c_str(), at.c_str()), 0);
    download_target linked = target_for(at.c_str(), OPEN_NO_LINK);
    EXPECT_EQ(store(linked, "attack"), static_cast<size_t>(-1));
    EXPECT_EQ(linked.file, nullptr);
  }
  EXPECT_EQ(read_file(victim), "keep me");
  EXPECT_FALSE(path_exists(path("nothing")));
#endif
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

}  // namespace
