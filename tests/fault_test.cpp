// Load: many calls in one process, and a disk that fills up during a
// download. (Bad input a careless host might hand over is among the
// failures of download_test.cpp.)
#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include "support.h"

namespace {

using FaultTest = ScratchTest;

#ifndef _WIN32
size_t open_descriptors() {
  return list_dir("/proc/self/fd").size();
}
#endif

TEST_F(FaultTest, ThousandCallsKeepCountExactAndLeakNoDescriptor) {
#ifndef _WIN32
  size_t descriptors = open_descriptors();
#endif
  std::string local = path("out");
  object_id object = object_with("", local);
  int successes = 0;
  for (int i = 0; i < 1000; ++i) {
    // Two successes, then a 404 and a refused connection, over and over.
    const std::string urls[] = {nginx_url("/500.bin"), file_url(path("source")),
                                nginx_url("/missing"), "http://127.0.0.1:1/"};
    if (i == 0) write_file(path("source"), pattern(3000));
    standin_set_string(object, "URL", urls[i % 4].c_str());
    standin_clear_calls();
    ASSERT_EQ(loaded_geturl()(object, i == 0 ? 8 : 0), 1);
    bool success = i % 4 < 2;
    successes += success;
    std::string text = status_of(object);
    ASSERT_EQ(text.rfind("Successfully downloaded", 0) == 0, success) << i << ": " << text;
  }
  EXPECT_EQ(int_param(object, "captured"), successes);
  EXPECT_EQ(read_file(local), pattern(3000));
#ifndef _WIN32
  EXPECT_EQ(open_descriptors(), descriptors);
#endif
}

#ifndef _WIN32
TEST_F(FaultTest, DiskFillingUpMidDownloadIsFailureAndKeepsCount) {
  std::string small_disk = path("small");
  make_dirs(small_disk);
  if (geteuid() != 0 || mount("tmpfs", small_disk.c_str(), "tmpfs", 0, "size=1m") != 0)
    GTEST_SKIP() << "mounting a 1 MiB tmpfs needs root (and the right to mount)";
  struct unmount_at_end {
    std::string dir;
    ~unmount_at_end() { umount(dir.c_str()); }
  } unmount{small_disk};
  std::string local = small_disk + "/big.bin";
  object_id object = object_with(nginx_url("/big.bin"), local);
  standin_set_int(object, "captured", 7);
  EXPECT_EQ(loaded_geturl()(object, 8), 1);
  std::string text = status_of(object);
  EXPECT_NE(text.find("(error: 23)"), std::string::npos) << text;
  EXPECT_EQ(int_param(object, "captured"), 7);
  EXPECT_FALSE(string_param(object, "OutputFile"));
  std::optional<std::string> partial = read_file(local);
  ASSERT_TRUE(partial);  // what fitted stays, and is the start of the body
  EXPECT_LT(partial->size(), docroot_file("big.bin").size());
  EXPECT_EQ(*partial, docroot_file("big.bin").substr(0, partial->size()));
}
#endif

}  // namespace
