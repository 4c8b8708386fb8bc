// What a host may do with the module, as docs/host-interface.md states it:
// calls on several threads at once, each on an object and a file of its
// own; a call from inside a progress report; the module unloaded and
// loaded again. Each case makes its calls against nginx on 127.0.0.1 and
// checks every outcome and every byte.
#include <curl/curl.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "support.h"

namespace {

class HostInterfaceTest : public ScratchTest {
 protected:
  void TearDown() override {
    standin_on_status_check(nullptr, nullptr);
    standin_keep_call_log(1);
    ScratchTest::TearDown();
  }
};

// One download's object and what it should end with.
struct expected_download {
  object_id object;
  std::string local_file;
  std::string source;  // the docroot file's name
};

void expect_downloaded(const expected_download &d, int32_t captured) {
  std::string bytes = docroot_file(d.source);
  EXPECT_EQ(status_of(d.object), "Successfully downloaded " + std::to_string(bytes.size()) + " bytes")
      << d.local_file;
  EXPECT_EQ(int_param(d.object, "captured"), captured) << d.local_file;
  EXPECT_EQ(string_param(d.object, "OutputFile"), d.local_file);
  EXPECT_TRUE(read_file(d.local_file) == bytes) << d.local_file << " differs from " << d.source;
}

// Every thread's first report waits here until all of them have made
// one: then every call is inside geturl, on its own thread, at one time.
struct all_inside {
  std::mutex lock;
  std::condition_variable changed;
  int expected = 0;
  int arrived = 0;
  bool timed_out = false;
};
thread_local bool reported = false;

void wait_for_all(int32_t, const char *, void *context) {
  all_inside *gate = static_cast<all_inside *>(context);
  if (reported) return;
  reported = true;
  std::unique_lock<std::mutex> held(gate->lock);
  gate->arrived += 1;
  gate->changed.notify_all();
  // (a bound against a hang only: in a sound run all arrive at once)
  if (!gate->changed.wait_for(held, std::chrono::seconds(120),
                              [gate] { return gate->arrived == gate->expected; }))
    gate->timed_out = true;
}

// Several threads, each with an object and a LocalFile of its own, call
// geturl at once, with the flag 8 on every call: first all of them inside
// their first call together (each held in its first progress report until
// all are), then further rounds left to run as they come. libcurl's
// process-wide set-up, which the flag requests on every call, is
// thread-safe in the libcurl of both builds.
TEST_F(HostInterfaceTest, DistinctObjectsOnSeveralThreadsAtOnce) {
  EXPECT_TRUE(curl_version_info(CURLVERSION_NOW)->features & CURL_VERSION_THREADSAFE)
      << "this libcurl's global set-up is not thread-safe";
  geturl_function geturl = loaded_geturl();
  ASSERT_TRUE(geturl);
  standin_keep_call_log(0);
  const int threads = 8, rounds = 4;
  const char *sources[] = {"500.bin", "big.bin"};
  std::vector<expected_download> downloads;
  for (int t = 0; t < threads; ++t) {
    std::string source = sources[t % 2];
    std::string local = path("thread" + std::to_string(t) + ".bin");
    downloads.push_back({object_with(nginx_url("/" + source), local), local, source});
  }

  all_inside gate;
  gate.expected = threads;
  standin_on_status_check(wait_for_all, &gate);
  std::vector<int32_t> results(threads * rounds, -1);
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t)
    running.emplace_back([&, t] {
      for (int round = 0; round < rounds; ++round)
        results[t * rounds + round] = geturl(downloads[t].object, 8);
    });
  for (std::thread &thread : running) thread.join();
  standin_on_status_check(nullptr, nullptr);

  EXPECT_FALSE(gate.timed_out) << gate.arrived << " of " << threads << " calls were inside at once";
  EXPECT_EQ(gate.arrived, threads);
  for (int32_t result : results) EXPECT_EQ(result, 1);
  for (const expected_download &d : downloads) expect_downloaded(d, rounds);
}

// A host that runs another download from inside a progress report (a
// message loop pumped there, say): the inner call, on another object and
// file, runs to its end inside the report, and the outer one then goes on
// to its own end. Every write of the inner call comes before the outer
// call's first write.
TEST_F(HostInterfaceTest, CallFromInsideStatusCheck) {
  geturl_function geturl = loaded_geturl();
  ASSERT_TRUE(geturl);
  expected_download outer = {object_with(nginx_url("/big.bin"), path("outer.bin")),
                             path("outer.bin"), "big.bin"};
  expected_download inner = {object_with(nginx_url("/500.bin"), path("inner.bin")),
                             path("inner.bin"), "500.bin"};
  struct nesting {
    geturl_function geturl;
    object_id inner;
    int depth = 0;
    int inner_calls = 0;
    int32_t inner_result = -1;
    int deepest = 0;
  } state = {geturl, inner.object};
  standin_on_status_check(
      [](int32_t, const char *, void *context) {
        nesting *s = static_cast<nesting *>(context);
        if (s->depth > 0 || s->inner_calls > 0) return;  // once, from the outer call
        s->inner_calls += 1;
        s->depth += 1;
        s->deepest = s->depth;
        s->inner_result = s->geturl(s->inner, 8);
        s->depth -= 1;
      },
      &state);
  EXPECT_EQ(geturl(outer.object, 8), 1);
  standin_on_status_check(nullptr, nullptr);

  EXPECT_EQ(state.inner_calls, 1);
  EXPECT_EQ(state.inner_result, 1);
  expect_downloaded(inner, 1);
  expect_downloaded(outer, 1);
  // The log names parameters, not objects: the first "status" written is
  // the inner call's, and the outer call wrote after it.
  std::vector<std::string> log = calls();
  std::vector<size_t> status_writes;
  for (size_t i = 0; i < log.size(); ++i)
    if (log[i].rfind("OMset_name_str_val status ", 0) == 0) status_writes.push_back(i);
  ASSERT_EQ(status_writes.size(), 2u);
  EXPECT_EQ(log[status_writes[0]], "OMset_name_str_val status Successfully downloaded 500 bytes");
  EXPECT_EQ(log[status_writes[1]],
            "OMset_name_str_val status Successfully downloaded " +
                std::to_string(docroot_file("big.bin").size()) + " bytes");
}

// The module unloaded (FreeLibrary, dlclose) and loaded again, as a host
// that unloads its plug-ins does: each load downloads with the flag 8 on
// its first call, a fresh object each time.
TEST_F(HostInterfaceTest, UnloadedAndLoadedAgain) {
  const char *module = std::getenv("GETURL_MODULE");
  std::string file = module ? module : GETURL_MODULE_FILE;
  for (int load = 0; load < 3; ++load) {
    SCOPED_TRACE("load " + std::to_string(load));
#ifdef _WIN32
    HMODULE handle = LoadLibraryA(file.c_str());
    ASSERT_TRUE(handle) << file << ": error " << GetLastError();
    geturl_function geturl =
        reinterpret_cast<geturl_function>(reinterpret_cast<void *>(GetProcAddress(handle, "geturl")));
#else
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << dlerror();
    geturl_function geturl = reinterpret_cast<geturl_function>(dlsym(handle, "geturl"));
#endif
    ASSERT_TRUE(geturl);
    std::string local = path("load" + std::to_string(load) + ".bin");
    expected_download d = {object_with(nginx_url("/500.bin"), local), local, "500.bin"};
    EXPECT_EQ(geturl(d.object, 8), 1);
    expect_downloaded(d, 1);
#ifdef _WIN32
    EXPECT_TRUE(FreeLibrary(handle));
#else
    EXPECT_EQ(dlclose(handle), 0);
#endif
  }
}

}  // namespace
