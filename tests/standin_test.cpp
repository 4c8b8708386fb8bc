// The stand-in object model refuses what a real host would not accept, so
// that a module's mistake shows instead of being absorbed: a name handle
// that OMstr_to_name never gave, and a null text.
#include <cstdlib>

#include "support.h"

namespace {

using StandinTest = ScratchTest;

TEST_F(StandinTest, UnknownNameOrNullTextFailsChangesNothingAndIsLogged) {
  object_id object = standin_new_object();
  standin_set_string(object, "URL", "kept");
  name_id url = OMstr_to_name("URL");
  name_id status = OMstr_to_name("status");
  const name_id never_given[] = {0, -1, 1000000};
  for (name_id bad : never_given) {
    SCOPED_TRACE(bad);
    standin_clear_calls();
    char *text = nullptr;
    int32_t number = 0;
    EXPECT_EQ(OMset_name_str_val(object, bad, "stray"), 0);
    EXPECT_EQ(OMset_name_int_val(object, bad, 5), 0);
    EXPECT_EQ(OMget_name_str_val(object, bad, &text, 0), 0);
    EXPECT_EQ(OMget_name_int_val(object, bad, &number), 0);
    EXPECT_EQ(text, nullptr);
    std::string unknown = "#" + std::to_string(bad) + " (unknown name)";
    EXPECT_EQ(calls(), (std::vector<std::string>{
                           "OMset_name_str_val " + unknown + " stray",
                           "OMset_name_int_val " + unknown + " 5",
                           "OMget_name_str_val " + unknown,
                           "OMget_name_int_val " + unknown}));
  }
  standin_clear_calls();
  EXPECT_EQ(OMset_name_str_val(object, status, nullptr), 0);
  EXPECT_EQ(OMset_name_str_val(object, url, nullptr), 0);
  EXPECT_EQ(calls(), (std::vector<std::string>{
                         "OMset_name_str_val status (null text) refused",
                         "OMset_name_str_val URL (null text) refused"}));
  EXPECT_EQ(string_param(object, "URL"), "kept");
  EXPECT_FALSE(string_param(object, "status"));
  EXPECT_EQ(standin_write_count(object, "status"), 0);
  EXPECT_EQ(standin_write_count(object, "URL"), 0);

  // A known handle still works.
  EXPECT_EQ(OMset_name_str_val(object, status, "done"), 1);
  char *text = nullptr;
  ASSERT_EQ(OMget_name_str_val(object, status, &text, 0), 1);
  EXPECT_STREQ(text, "done");
  free(text);
}

}  // namespace
