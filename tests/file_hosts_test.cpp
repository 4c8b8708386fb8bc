// Which file:// sources the module lets libcurl open on Windows: the
// places of Windows paths, the list of allowed hosts, and, under wine,
// the module's reading of thousands of generated spellings held against
// Windows' own: the NT path that ntdll makes of the path libcurl would
// open. That end to end nothing opens a refused path is
// tests/file_hosts_test.sh's part, from wine's file trace.
#ifdef _WIN32
#include <windows.h>
#endif

#include <cstring>
#include <random>

#include "../download/answer.h"
#include "../download/file_hosts.h"
#include "support.h"

namespace {

struct placed {
  const char *path;
  source_place place;
  const char *host;  // of a network path
};

TEST(FileHosts, WindowsPathsByPlace) {
  const placed table[] = {
      {"C:\\data\\x.txt", SOURCE_LOCAL, nullptr},
      {"z:", SOURCE_LOCAL, nullptr},
      {"\\data\\x.txt", SOURCE_LOCAL, nullptr},  // the current drive's
      {"data\\x.txt", SOURCE_LOCAL, nullptr},
      {"\\\\?\\C:\\data\\x.txt", SOURCE_LOCAL, nullptr},
      {"\\??\\c:\\x", SOURCE_LOCAL, nullptr},
      {"\\\\127.0.0.2\\share\\x.txt", SOURCE_NETWORK, "127.0.0.2"},
      {"//Server/share", SOURCE_NETWORK, "Server"},
      {"\\/a@127.0.0.2\\share", SOURCE_NETWORK, "a@127.0.0.2"},
      {"\\\\127.0.0.2@SSL@443\\share", SOURCE_NETWORK, "127.0.0.2@SSL@443"},
      {"\\\\\\127.0.0.2\\share", SOURCE_NETWORK, "127.0.0.2"},
      {"\\\\server", SOURCE_NETWORK, "server"},
      {"\\\\?\\UNC\\server\\share", SOURCE_NETWORK, "server"},
      {"\\\\?\\unc\\server\\share", SOURCE_NETWORK, "server"},
      {"\\??\\UNC\\server\\share", SOURCE_NETWORK, "server"},
      {"\\\\.\\pipe\\x", SOURCE_DEVICE, nullptr},
      {"\\\\.\\C:\\x", SOURCE_DEVICE, nullptr},
      {"\\\\.\\UNC\\server\\share", SOURCE_DEVICE, nullptr},
      {"\\\\?\\GLOBALROOT\\Device\\Mup\\server\\share", SOURCE_DEVICE, nullptr},
      {"\\\\?\\Volume{0}\\x", SOURCE_DEVICE, nullptr},
      {"\\\\?\\C:x", SOURCE_DEVICE, nullptr},
      {"\\\\?\\UNCx\\server", SOURCE_DEVICE, nullptr},
      {"\\??\\pipe\\x", SOURCE_DEVICE, nullptr},
      {"\\\\\\.\\pipe\\x", SOURCE_DEVICE, nullptr},
      {"\\\\??\\UNC\\server", SOURCE_DEVICE, nullptr},
  };
  for (const placed &p : table) {
    SCOPED_TRACE(p.path);
    const char *host = nullptr;
    size_t length = 0;
    EXPECT_EQ(windows_source_place(p.path, &host, &length), p.place);
    EXPECT_EQ(host ? std::string(host, length) : std::string("(none)"),
              p.host ? p.host : "(none)");
  }
}

TEST(FileHosts, ListNamesHostsByCommaIgnoringCaseAndBlanks) {
  struct {
    const char *host, *list;
    bool listed;
  } table[] = {
      {"fileserver", "fileserver", true},
      {"FileServer", "fileSERVER", true},
      {"fileserver", "other, fileserver ,third", true},
      {"fileserver", "\tfileserver\t", true},
      {"fileserver", "fileserver.corp", false},
      {"fileserver.corp", "fileserver", false},
      {"fileserver", "fileserve", false},
      {"a@fileserver", "fileserver", false},
      {"fileserver@SSL@443", "fileserver", false},
      {"fileserver@SSL@443", "FILESERVER@ssl@443", true},
      {"fileserver", "", false},
      {"fileserver", ",,", false},
      {"fileserver", nullptr, false},
      {"", "a,,b", false},
  };
  for (const auto &t : table) {
    SCOPED_TRACE(std::string(t.host) + " in " + (t.list ? t.list : "(unset)"));
    EXPECT_EQ(host_listed(t.host, strlen(t.host), t.list), t.listed);
  }
}

#ifdef _WIN32
// Where Windows takes `path`: the NT path ntdll makes of it, as every file
// call does, read as a share (\??\UNC\HOST\...), a drive (\??\X:\...) or
// anything else, a device. False where ntdll makes none.
typedef struct {
  USHORT Length, MaximumLength;
  PWSTR Buffer;
} nt_string;
typedef BOOLEAN(WINAPI *to_nt_path)(PCWSTR, nt_string *, PWSTR *, void *);
typedef void(WINAPI *free_nt_string)(nt_string *);

bool windows_reading(const std::string &path, source_place *place, std::string *host) {
  static HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  static auto convert =
      reinterpret_cast<to_nt_path>(reinterpret_cast<void *>(
          GetProcAddress(ntdll, "RtlDosPathNameToNtPathName_U")));
  static auto release =
      reinterpret_cast<free_nt_string>(
          reinterpret_cast<void *>(GetProcAddress(ntdll, "RtlFreeUnicodeString")));
  int wide_length = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, &wide[0], wide_length);
  nt_string nt = {0, 0, nullptr};
  if (!convert || !convert(wide.c_str(), &nt, nullptr, nullptr))
    return false;
  std::string name;
  for (USHORT i = 0; i < nt.Length / 2; ++i)
    name += nt.Buffer[i] < 0x80 ? static_cast<char>(nt.Buffer[i]) : '#';
  release(&nt);
  host->clear();
  if (name.size() >= 8 && _strnicmp(name.c_str(), "\\??\\UNC\\", 8) == 0) {
    *place = SOURCE_NETWORK;
    *host = name.substr(8, name.find('\\', 8) - 8);
  } else if (name.size() >= 6 && name.compare(0, 4, "\\??\\") == 0 && isalpha(name[4]) &&
             name[5] == ':' && (name.size() == 6 || name[6] == '\\')) {
    *place = SOURCE_LOCAL;
  } else {
    *place = SOURCE_DEVICE;
  }
  return true;
}

// One of the many URLs whose path Windows may take to a share, a device or
// a drive: any start, then a prefix and names, each byte written out or
// %-encoded, separators of either kind, doubled now and then.
std::string random_url(std::mt19937 &random) {
  std::uniform_int_distribution<int> die(0, 99);
  static const char *const starts[] = {"file:",           "file:/",           "file://",
                                       "file:///",        "FILE:////",        "file://localhost/",
                                       "file://LocalHost", "file://127.0.0.1/", "file://127.0.0.2/",
                                       "File://Server/"};
  // (libcurl keeps the path's first "/", and makes it a backslash: a prefix
  // of one backslash and a dot is a device path, "\\.\")
  static const char *const prefixes[] = {"",        "\\",      "//",       "\\/",   "\\\\",
                                         "\\\\?\\", "\\\\.\\", "\\??\\", "//?/UNC/", "?\\unc\\",
                                         "C:\\",   "c|/",       "C:",       "?\\C:\\", "??\\Z:\\",
                                         ".\\",    "?\\",      "??\\",    "./",      "?/"};
  static const char *const names[] = {"127.0.0.2", "Server", "a@b",   "h@SSL@443", "pipe",
                                      "C:",        "UNC",    "Volume{1}", ".",   "..",
                                      "GLOBALROOT", "share", "x.txt", "?",    "??"};
  std::string path = prefixes[die(random) % 20];
  for (int i = die(random) % 4 + 1; i > 0; --i) {
    path += names[die(random) % 15];
    if (i > 1) path += die(random) < 50 ? "\\" : die(random) < 20 ? "//" : "/";
  }
  std::string url = starts[die(random) % 10];
  static const char HEX[] = "0123456789ABCDEF0123456789abcdef";
  for (unsigned char byte : path) {
    bool plain = byte != '?' && byte != '%' && byte != '#';
    if (plain && die(random) < 50) {
      url += static_cast<char>(byte);
    } else {
      int upper = die(random) < 50 ? 0 : 16;
      url += '%';
      url += HEX[upper + (byte >> 4)];
      url += HEX[upper + (byte & 15)];
    }
  }
  return url;
}

// True when libcurl reads `url`, as CURLOPT_URL, as a file:// URL.
bool read_as_file_url(const std::string &url) {
  CURLU *parsed = curl_url();
  char *scheme = nullptr;
  bool file = curl_url_set(parsed, CURLUPART_URL, url.c_str(),
                           CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK &&
              curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
              strcmp(scheme, "file") == 0;
  curl_free(scheme);
  curl_url_cleanup(parsed);
  return file;
}

TEST(FileHosts, ModulePlacesEverySourceAsWindowsDoes) {
  std::mt19937 random(20270105);
  int told = 0, network = 0, device = 0, local = 0, stricter = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string url = random_url(random);
    SCOPED_TRACE(url);
    if (!read_as_file_url(url)) continue;  // libcurl guessed another scheme
    char *derived = nullptr;
    if (!file_source_path(url.c_str(), &derived) || !derived) {
      curl_free(derived);
      continue;  // libcurl reads no file of it
    }
    std::string path = derived;
    curl_free(derived);
    SCOPED_TRACE(path);
    source_place windows = SOURCE_LOCAL;
    std::string windows_host;
    if (!windows_reading(path, &windows, &windows_host)) continue;
    ++told;
    const char *host = nullptr;
    size_t length = 0;
    source_place module = windows_source_place(path.c_str(), &host, &length);
    // What the module calls local, Windows opens on a drive; a share is
    // the host's the module names, so that allowing that host allows no
    // other; a device is one. Refusing more (a device path that leads to
    // a drive, "\\.\C:\x") is no harm, and is counted.
    if (module == SOURCE_LOCAL) ASSERT_EQ(windows, SOURCE_LOCAL);
    if (module == SOURCE_NETWORK) {
      ASSERT_EQ(windows, SOURCE_NETWORK);
      if (!windows_host.empty())
        ASSERT_EQ(_stricmp(std::string(host, length).c_str(), windows_host.c_str()), 0);
    }
    if (windows == SOURCE_DEVICE) ASSERT_EQ(module, SOURCE_DEVICE);
    ++(windows == SOURCE_LOCAL ? local : windows == SOURCE_DEVICE ? device : network);
    // and the module refuses every source Windows does not take to a
    // drive, with no host allowed (also one whose host the URL names, where
    // libcurl's dot segments left none in the path: "file://%2e%2e/..\\x")
    file_refusal refusal;
    bool refused = file_source_refused(url.c_str(), nullptr, &refusal);
    if (windows != SOURCE_LOCAL) ASSERT_TRUE(refused);
    if (windows == SOURCE_LOCAL && refused) ++stricter;
  }
  // Enough of each kind, or the test says little.
  SCOPED_TRACE(testing::Message() << told << " told: " << network << " shares, " << device
                                  << " devices, " << local << " local, " << stricter
                                  << " of them refused");
  EXPECT_GT(told, 3000);
  EXPECT_GT(network, 1000);
  EXPECT_GT(device, 150);
  EXPECT_GT(local, 500);
  EXPECT_LT(stricter, local / 4);
}

// A DOS device's name is a device path, whatever folder or extension it
// comes with: where Windows (ntdll) takes the path to a device, the URL is
// refused as a device's; where to a drive (a Windows that no longer reads
// the name in a folder so), it is read as before; where ntdll makes no
// path of it, nothing opens it.
TEST(FileHosts, DosDeviceNamesAreDevices) {
  // A device's name at the end of a path longer than MAX_PATH too.
  const std::string deep = "file:///C:/" + std::string(300, 'd') + "/";
  const std::string urls[] = {
      "file:///NUL",          "file:///C:/NUL",          "file:///c:/data/COM1",
      "file://localhost/CON", "file:///C:/data/con.txt", "file:///C:/LPT1",
      "file:///C:/data/aux",  "file:///C:/data/x.txt",   deep + "COM1",
      deep + "NUL",
  };
  int devices = 0;
  for (const std::string &text : urls) {
    const char *url = text.c_str();
    SCOPED_TRACE(url);
    char *derived = nullptr;
    ASSERT_TRUE(file_source_path(url, &derived) && derived);
    std::string path = derived;
    curl_free(derived);
    source_place windows = SOURCE_LOCAL;
    std::string host;
    if (!windows_reading(path, &windows, &host)) continue;  // ntdll makes no path of it
    ASSERT_NE(windows, SOURCE_NETWORK) << path;
    file_refusal refusal;
    EXPECT_EQ(file_source_refused(url, nullptr, &refusal), windows == SOURCE_DEVICE) << path;
    if (windows == SOURCE_DEVICE) {
      EXPECT_EQ(refusal.place, SOURCE_DEVICE);
      ++devices;
    }
  }
  EXPECT_GE(devices, 1);  // a bare "NUL" is a device on every Windows
}
#else
TEST(FileHosts, ModulePlacesEverySourceAsWindowsDoes) {
  GTEST_SKIP() << "Windows' reading of a path is asked of ntdll, under wine";
}
TEST(FileHosts, DosDeviceNamesAreDevices) {
  GTEST_SKIP() << "a DOS device's name is Windows' own";
}
#endif

}  // namespace
