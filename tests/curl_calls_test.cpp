// Which libcurl calls the module makes. This test executable exports its
// own curl_global_init and curl_easy_setopt, which the loaded module binds
// to before libcurl's; they record each call and pass it on. They may be
// called on several threads at once (host_interface_test.cpp).
#include <dlfcn.h>

#include <atomic>
#include <cstdarg>
#include <mutex>

#define CURL_DISABLE_TYPECHECK
#define CURL_DISABLE_DEPRECATION
#include <curl/curl.h>

#include "support.h"

namespace {
std::atomic<int> global_inits{0};
std::mutex recording;  // guards options_set
std::vector<CURLoption> options_set;

void *real(const char *name) {
  static void *curl = dlopen("libcurl.so.4", RTLD_NOW | RTLD_NOLOAD);
  return curl ? dlsym(curl, name) : nullptr;
}
}  // namespace

extern "C" CURLcode curl_global_init(long flags) {
  ++global_inits;
  auto next = reinterpret_cast<CURLcode (*)(long)>(real("curl_global_init"));
  return next ? next(flags) : CURLE_FAILED_INIT;
}

// Every option the module sets takes a long or a pointer, which travel
// alike on this platform's calling convention.
extern "C" CURLcode curl_easy_setopt(CURL *curl, CURLoption option, ...) {
  va_list args;
  va_start(args, option);
  void *value = va_arg(args, void *);
  va_end(args);
  {
    std::lock_guard<std::mutex> held(recording);
    options_set.push_back(option);
  }
  auto next = reinterpret_cast<CURLcode (*)(CURL *, CURLoption, ...)>(
      real("curl_easy_setopt"));
  return next ? next(curl, option, value) : CURLE_FAILED_INIT;
}

namespace {

using CurlCallsTest = ScratchTest;

int32_t download(int32_t flags) {
  object_id object = object_with(nginx_url("/500.bin"), "/dev/null");
  global_inits = 0;
  options_set.clear();
  return loaded_geturl()(object, flags);
}

TEST_F(CurlCallsTest, GlobalInitOnlyWithFlagEight) {
  struct {
    int32_t flags;
    int inits;
  } cases[] = {{8, 1}, {0, 0}, {7, 0}, {~8, 0}, {-1, 1}, {8 | 1 | 16, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(download(c.flags), 1);
    EXPECT_EQ(global_inits, c.inits);
  }
}

TEST_F(CurlCallsTest, SetsEightOptionsInOrder) {
  download(8);
  EXPECT_EQ(options_set,
            (std::vector<CURLoption>{CURLOPT_ERRORBUFFER, CURLOPT_FAILONERROR,
                                     CURLOPT_WRITEFUNCTION, CURLOPT_WRITEDATA,
                                     CURLOPT_NOPROGRESS, CURLOPT_PROGRESSFUNCTION,
                                     CURLOPT_PROGRESSDATA, CURLOPT_URL}));
}

TEST_F(CurlCallsTest, NoUrlMeansNoGlobalInit) {
  object_id object = standin_new_object();
  global_inits = 0;
  EXPECT_EQ(loaded_geturl()(object, 8), 0);
  EXPECT_EQ(global_inits, 0);
}

}  // namespace
