/*
** file_hosts.cpp: which file:// sources libcurl may open on Windows (see
** file_hosts.h). The path judged is the one libcurl's file reader opens,
** as answer.cpp derives it; the host is the URL's own, as libcurl's URL
** parser reads it, and the first name of a network path.
*/
#include <curl/curl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include "../platform/platform.h"
#include "answer.h"
#include "file_hosts.h"

static bool separator(char c) {
  return c == '\\' || c == '/';
}

/* "X:" followed by a separator or the end: a drive's root or path. */
static bool drive_at(const char *at) {
  return ((at[0] >= 'A' && at[0] <= 'Z') || (at[0] >= 'a' && at[0] <= 'z')) && at[1] == ':' &&
         (at[2] == '\0' || separator(at[2]));
}

/* The host of a network path whose host name begins at `at` (after any
** further separators): up to the next separator. */
static source_place network_host(const char *at, const char **host, size_t *length) {
  while (separator(*at))
    ++at;
  size_t size = 0;
  while (at[size] && !separator(at[size]))
    ++size;
  /* "\\\.\..." and the like are still the device namespace */
  if ((size == 1 && (at[0] == '.' || at[0] == '?')) || (size == 2 && !strncmp(at, "??", 2)))
    return SOURCE_DEVICE;
  *host = at;
  *length = size;
  return SOURCE_NETWORK;
}

/* After a "\\?\" or "\??\" prefix: a drive, UNC\HOST\..., or a device. */
static source_place after_prefix(const char *rest, const char **host, size_t *length) {
  if (drive_at(rest))
    return SOURCE_LOCAL;
  if (curl_strnequal(rest, "UNC", 3) && separator(rest[3]))
    return network_host(rest + 4, host, length);
  return SOURCE_DEVICE;
}

/* Where `path` leads by its spelling alone. */
static source_place spelled_place(const char *path, const char **host, size_t *length) {
  *host = nullptr;
  *length = 0;
  if (!separator(path[0]))
    return SOURCE_LOCAL; /* a drive's path, or relative to the current folder */
  /* "\??\": the NT namespace itself, which Windows' file calls pass on as it is */
  if (path[1] == '?' && path[2] == '?' && separator(path[3]))
    return after_prefix(path + 4, host, length);
  if (!separator(path[1]))
    return SOURCE_LOCAL; /* the current drive's root */
  if (path[2] == '?' && separator(path[3]))
    return after_prefix(path + 4, host, length); /* "\\?\": no tidying of the rest */
  if (path[2] == '.' && separator(path[3]))
    return SOURCE_DEVICE; /* "\\.\": devices, pipes, volumes, and UNC\ too */
  return network_host(path + 2, host, length);
}

source_place windows_source_place(const char *path, const char **host, size_t *length) {
  source_place place = spelled_place(path, host, length);
#ifdef _WIN32
  /* A DOS device's name (NUL, CON, COM1, LPT1, also in a folder or with an
  ** extension, where the Windows at hand takes it so) names a device
  ** however the rest is spelled: Windows' own reading of the name says,
  ** without opening anything. */
  if (place == SOURCE_LOCAL && device_at(path))
    place = SOURCE_DEVICE;
#endif
  return place;
}

bool host_listed(const char *host, size_t length, const char *list) {
  if (!list || length == 0)
    return false;
  for (const char *at = list; *at;) {
    const char *end = strchr(at, ',');
    if (!end)
      end = at + strlen(at);
    const char *first = at, *last = end;
    while (first < last && (*first == ' ' || *first == '\t'))
      ++first;
    while (last > first && (last[-1] == ' ' || last[-1] == '\t'))
      --last;
    if (static_cast<size_t>(last - first) == length && curl_strnequal(first, host, length))
      return true;
    at = *end ? end + 1 : end;
  }
  return false;
}

char *file_hosts_setting() {
#ifdef _WIN32
  /* The process's environment itself, as set for the user or by the host,
  ** whichever C run-time the host uses. */
  DWORD size = GetEnvironmentVariableA(FILE_HOSTS_VARIABLE, nullptr, 0);
  if (size == 0)
    return nullptr;
  char *value = static_cast<char *>(malloc(size));
  if (value && GetEnvironmentVariableA(FILE_HOSTS_VARIABLE, value, size) >= size) {
    free(value);
    value = nullptr;
  }
  return value;
#else
  const char *value = getenv(FILE_HOSTS_VARIABLE);
  return value ? strdup(value) : nullptr;
#endif
}

#ifdef _WIN32
/* The host that `url` names, decoded, as the transfer parses CURLOPT_URL,
** into `host` of `size` bytes ("" where none); false when `url` is not a
** file:// URL that libcurl can read. */
static bool file_url_host(const char *url, char *host, size_t size) {
  host[0] = '\0';
  CURLU *parsed = curl_url();
  bool file = false;
  if (parsed && curl_url_set(parsed, CURLUPART_URL, url,
                             CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME) == CURLUE_OK) {
    char *scheme = nullptr, *name = nullptr;
    file = curl_url_get(parsed, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
           curl_strequal(scheme, "file");
    if (file && curl_url_get(parsed, CURLUPART_HOST, &name, CURLU_URLDECODE) == CURLUE_OK)
      snprintf(host, size, "%s", name);
    curl_free(scheme);
    curl_free(name);
  }
  curl_url_cleanup(parsed);
  return file;
}
#endif

bool file_source_refused(const char *url, const char *allowed, file_refusal *refusal) {
  *refusal = file_refusal();
#ifdef _WIN32
  char named[sizeof refusal->host];
  if (!file_url_host(url, named, sizeof named))
    return false; /* not file://, or a URL that libcurl refuses before opening anything */
  char *path = nullptr;
  if (file_source_path(url, &path) && path)
    snprintf(refusal->path, sizeof refusal->path, "%s", path);
  const char *host = nullptr;
  size_t length = 0;
  refusal->place = path ? windows_source_place(path, &host, &length) : SOURCE_LOCAL;
  bool listed = refusal->place == SOURCE_NETWORK && host_listed(host, length, allowed);
  if (refusal->place == SOURCE_NETWORK)
    snprintf(refusal->host, sizeof refusal->host, "%.*s", static_cast<int>(length), host);
  curl_free(path);
  if (refusal->place == SOURCE_DEVICE || (refusal->place == SOURCE_NETWORK && !listed))
    return true;
  /* libcurl makes every other host a network path; should it ever not, the
  ** host the URL names is judged all the same */
  if (named[0] && !curl_strequal(named, "localhost") && strcmp(named, "127.0.0.1") &&
      !host_listed(named, strlen(named), allowed)) {
    refusal->place = SOURCE_NETWORK;
    snprintf(refusal->host, sizeof refusal->host, "%s", named);
    return true;
  }
  refusal->place = SOURCE_LOCAL;
  return false;
#else
  (void)url;
  (void)allowed;
  return false;
#endif
}
