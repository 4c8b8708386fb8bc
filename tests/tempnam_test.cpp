// _tempnam where the platform lacks it: which directory it picks, and that
// it names a new file.
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>

#include "../platform/platform.h"
#include "support.h"

namespace fs = std::filesystem;

namespace {

// Gives each test three real directories and a plain file as candidates for _tempnam, and puts
// TMPDIR back afterwards because the tests overwrite it.
class TempnamTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    // Copied into a string because later environment changes may invalidate getenv's pointer. An
    // unset variable stays nullopt, so TearDown removes it again instead of leaving it empty.
    if (const char *tmpdir = std::getenv("TMPDIR")) saved_tmpdir = tmpdir;
    fs::create_directories(path("tmp"));
    fs::create_directories(path("given"));
    fs::create_directories(path("tmpdir"));
    write_file(path("file"), "");
  }
  void TearDown() override {
    set_env("TMPDIR", saved_tmpdir ? saved_tmpdir->c_str() : nullptr);
    ScratchTest::TearDown();
  }
  std::optional<std::string> saved_tmpdir;
};

TEST_F(TempnamTest, PicksDirectoryByPrecedence) {
  std::string tmp = path("tmp"), given = path("given"), tmpdir = path("tmpdir");
  std::string file = path("file"), missing = path("missing");
  struct {
    const char *name;
    std::optional<std::string> tmp_var, dir, tmpdir_var;
    std::string expected;
  } cases[] = {
      {"TMP first", tmp, given, tmpdir, tmp},
      {"TMP not a directory", file, given, tmpdir, given},
      {"TMP missing", missing, given, tmpdir, given},
      {"then TMPDIR", std::nullopt, missing, tmpdir, tmpdir},
      {"backslash is no directory here", std::nullopt, "\\", tmpdir, tmpdir},
      {"then /tmp", std::nullopt, std::nullopt, missing, "/tmp"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // Null removes the variable, so no row inherits the previous row's value.
    set_env("TMP", c.tmp_var ? c.tmp_var->c_str() : nullptr);
    set_env("TMPDIR", c.tmpdir_var ? c.tmpdir_var->c_str() : nullptr);
    char *name = _tempnam(c.dir ? c.dir->c_str() : nullptr, "QZ_");
    ASSERT_NE(name, nullptr);
    // Copies the name, which is freed on the next line.
    fs::path made(name);
    free(name);
    EXPECT_EQ(made.parent_path(), fs::path(c.expected));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(made.filename().string().rfind("QZ_", 0), 0u);
    // symlink_status does not follow links, so even a dangling link would count as an existing
    // file.
    EXPECT_FALSE(fs::exists(fs::symlink_status(made)));
  }
}

TEST_F(TempnamTest, NamesDifferAndAvoidExistingFiles) {
  set_env("TMP", path("tmp").c_str());
  std::vector<std::string> names;
  for (int i = 0; i < 50; ++i) {
    char *name = _tempnam("\\", "QZ_");
    ASSERT_NE(name, nullptr);
    EXPECT_FALSE(fs::exists(fs::symlink_status(name)));
    write_file(name, "");  // taken from now on
    names.push_back(name);
    free(name);
  }
  // unique drops only adjacent duplicates, so equal names must first be sorted together; it
  // returns end() when all 50 differ.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
}

}  // namespace
