// Progress reports: the reporter's arithmetic on its own, and the reports a
// real transfer produces.
#include <climits>
#include <cmath>

#include "../download/report_progress.h"
#include "support.h"

namespace {

TEST(ReportProgress, PassesWholePercentToHost) {
  const double nan = std::nan("");
  struct {
    double total, now;
    std::vector<int32_t> reports;
  } cases[] = {
      {200, 50, {25}},    {200, 199, {99}},   {200, 200, {100}},
      {200, 0, {0}},      {200, 300, {150}},  {3, 1, {33}},
      {3, 2, {67}},       {0, 0, {}},         {0, 500, {}},
      {-1, 10, {}},       {nan, 10, {}},      {1e-300, 1e300, {INT32_MAX}},
      {1, -1e300, {INT32_MIN}},               {1, nan, {0}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.now) + " of " + std::to_string(c.total));
    standin_clear_calls();
    EXPECT_EQ(report_progress(nullptr, c.total, c.now, 1000, 1000), 0);
    EXPECT_EQ(progress_reports(), c.reports);
  }
}

class ProgressTest : public ScratchTest {
 protected:
  std::vector<int32_t> reports_for(const std::string &url, const char *status) {
    object_id object = object_with(url, path("out"));
    standin_clear_calls();
    EXPECT_EQ(loaded_geturl()(object, 8), 1);
    EXPECT_EQ(status_of(object).rfind(status, 0), 0u) << status_of(object);
    return progress_reports();
  }
};

TEST_F(ProgressTest, SlowBodyReportsItsStepsInOrder) {
  // 50, 150, 199 and 200 of 200 bytes are sent with pauses in between.
  // Pieces that reach the socket before the module reads it are read
  // together, so a step may be passed over, but none is made up and the
  // last report is the whole.
  std::vector<int32_t> reports = reports_for(scripted_url("/slow"), "Successfully");
  const std::vector<int32_t> steps = {0, 25, 75, 99, 100};
  for (int32_t report : reports)
    EXPECT_NE(std::find(steps.begin(), steps.end(), report), steps.end()) << report;
  EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 100);
}

TEST_F(ProgressTest, BrokenBodyReportsWhatArrivedBeforeTheEnd) {
  // 199 of 200 announced bytes, then the server closes: the bytes are
  // reported before the failure, as 99, not rounded up to the whole.
  // (libcurl 8 words the failure anew.)
  std::vector<int32_t> reports =
      reports_for(scripted_url("/broken/199/200"), libcurl_8() ? "end of response with 1 bytes missing"
                                                               : "transfer closed with 1 bytes remaining");
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 99);
}

TEST_F(ProgressTest, UnannouncedSizeReportsNothing) {
  EXPECT_EQ(reports_for(scripted_url("/chunked/300000"), "Successfully"),
            std::vector<int32_t>{});
}

// When an answer's headers count as all in, where the reporter ends an
// answer whose page the file never takes: at once where libcurl showed
// their end; else after half a second of quiet where what the status
// needs of them came (a redirect's Location), and only after ten where it
// did not, so that a slow network's Location is not taken for none.
TEST(HeadersTakenAsIn, ByWhatCameAndHowLongTheyStayedQuiet) {
  struct {
    bool ended, enough;
    long long quiet_ms;
    bool in;
  } cases[] = {
      {true, false, 0, true},       {true, true, 0, true},
      {false, true, 0, false},      {false, true, 499, false},
      {false, true, 500, true},     {false, false, 500, false},
      {false, false, 1500, false},  {false, false, 9999, false},
      {false, false, 10000, true},  {false, true, 10000, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(std::to_string(c.quiet_ms) + " ms quiet" + (c.ended ? ", ended" : "") +
                 (c.enough ? ", enough" : ""));
    EXPECT_EQ(headers_taken_as_in(c.ended, c.enough, c.quiet_ms), c.in);
  }
}

}  // namespace
