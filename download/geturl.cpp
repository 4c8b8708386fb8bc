/*
** geturl: a plug-in module that adds the method `geturl` to the host.
**
** The host calls geturl(object, flags) for one of its objects. The method
** reads the address in the object's "URL" parameter, downloads it with
** libcurl into the file named by "LocalFile" (or a generated name), reports
** progress to the host while the transfer runs, and then writes the outcome
** onto the object: "status" always, and after a success "captured" (the
** number of successful downloads) and "OutputFile" (the file written).
**
** It returns 0 when the object has no readable "URL", else 1, a failed
** transfer included. The transfer runs inside the call, on the caller's
** thread; the module keeps no state between calls. `geturl` is the only
** exported symbol.
*/
#define CURL_DISABLE_DEPRECATION /* the classic progress call */
#include <curl/curl.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#define GETURL_BUILDING_MODULE /* geturl below is the export of host/geturl.h */
#include "../host/geturl.h"
#include "../platform/platform.h"
#include "answer.h"
#include "download_target.h"
#include "file_hosts.h"
#include "local_name.h"
#include "report_progress.h"
#include "status_text.h"
#include "store_chunk.h"

#ifdef _WIN32
#define GETURL_EXPORT /* exported through geturl.def */
#else
#define GETURL_EXPORT __attribute__((visibility("default")))
#endif

enum { GLOBAL_INIT_FLAG = 8 }; /* flags bit: run libcurl's process-wide set-up */

/* Reads a string parameter. Returns the host's malloc'd copy, which the
** caller frees, or null when the parameter could not be read. */
static char *read_string(object_id object, const char *name) {
  char *text = nullptr;
  if (OMget_name_str_val(object, OMstr_to_name(name), &text, 0) != 1)
    return nullptr;
  return text;
}

/* A malloc'd 256-byte buffer holding a new file name from _tempnam, or
** "QZ_URL_tmp" (in the current directory) when the service gives no name
** or one that does not fit. Sets *rule to how that name may be opened: a
** generated name only as a new file; the fixed name also when a file is
** there (each fallback download replaces the last), but never a link. */
static char *generate_local_name(open_rule *rule) {
  char *buffer = static_cast<char *>(malloc(LOCAL_NAME_SIZE));
  if (!buffer)
    return nullptr;
  char *name = _tempnam(LOCAL_NAME_FOLDER, LOCAL_NAME_PREFIX);
  size_t length = name ? strlen(name) : 0;
  bool fits = name && length < LOCAL_NAME_SIZE;
  *rule = fits ? OPEN_NEW : OPEN_NO_LINK;
  if (fits)
    memcpy(buffer, name, length + 1);
  else
    memcpy(buffer, LOCAL_NAME_FALLBACK, sizeof LOCAL_NAME_FALLBACK);
  free(name);
  return buffer;
}

/* Adds one successful download to "captured" (1 when it could not be read;
** it stays at the int32 maximum rather than wrapping) and names the file in
** "OutputFile". */
static void record_success(object_id object, const char *local_path) {
  int32_t captured = 0;
  if (OMget_name_int_val(object, OMstr_to_name("captured"), &captured) != 1)
    captured = 0;
  if (captured < INT32_MAX)
    captured += 1;
  OMset_name_int_val(object, OMstr_to_name("captured"), captured);
  OMset_name_str_val(object, OMstr_to_name("OutputFile"), local_path);
}


/* True when a success must open the file though no byte came: the resource
** was empty; or the answer had no body to give and LocalFile names no
** regular file to keep (a device or a FIFO there is opened and closed, so
** that a reader sees the end); or the name is the module's own, which an
** empty download empties too, and only where it is a plain file of its
** own. After any success, "OutputFile" names a regular file that exists,
** or the device or FIFO that LocalFile named. */
static bool needs_empty_file(const download_target *target) {
  return target->answer == ANSWER_BODY ||
         (target->answer == ANSWER_NO_BODY &&
          (target->rule != OPEN_HOST_PATH || !regular_file_at(target->path)));
}

/* Runs the transfer on `curl` into `target` and returns its outcome, with
** the file closed and `error_text` saying what went wrong. Every failure
** is decided before an empty success creates or empties the file, so that
** a failure with no byte of the resource arrived leaves the file as it
** was. An answer that is not the resource (answer.cpp) fails it, also
** where its page broke off; one with no body to give ends as its headers
** say, whatever its page does, and so does a proxy's refusal of the
** tunnel, which the reporter ends at its headers. Bytes still buffered that cannot be written
** when the file is flushed and closed are lost data, and fail it. */
static CURLcode transfer(CURL *curl, download_target *target,
                         char *error_text) {
  /* A file:// source on a share or a device is refused before the transfer
  ** starts: libcurl's reader opens its path as it connects, before any
  ** callback could end it, and so would the module's own look at it. */
  file_refusal refusal;
  char *allowed = file_hosts_setting();
  bool refused = file_source_refused(target->url, allowed, &refusal);
  free(allowed);
  if (refused)
    return explain_refused_source(&refusal, error_text, CURL_ERROR_SIZE);
  CURLcode result = curl_easy_perform(curl);
  clean_library_text(error_text);
  if (refuses(judge_answer(target))) /* no file was opened: explain instead */
    return explain_answer(target, result, error_text, CURL_ERROR_SIZE);
  if (result == CURLE_ABORTED_BY_CALLBACK && target->answer == ANSWER_NO_BODY) {
    result = CURLE_OK; /* the reporter ended it at the headers: the page is unread */
    error_text[0] = '\0';
  }

  bool opened = target->file != nullptr;
  if (opened && !close_target(target) && result == CURLE_OK)
    result = CURLE_WRITE_ERROR;
  if (result == CURLE_OK && target->answer == ANSWER_BODY &&
      explain_cut_short(target, error_text, CURL_ERROR_SIZE))
    result = CURLE_PARTIAL_FILE;
  if (result == CURLE_OK && !opened && needs_empty_file(target) &&
      !(open_target(target) && close_target(target)))
    result = CURLE_WRITE_ERROR;
  if (result == CURLE_WRITE_ERROR)
    name_write_failure(target, error_text);
  if (result == CURLE_ABORTED_BY_CALLBACK && target->tunnel_refused)
    result = CURLE_HTTP_RETURNED_ERROR; /* ended at the proxy's headers: its page is unread */
  if (result == CURLE_HTTP_RETURNED_ERROR)
    explain_proxy_refusal(curl, error_text, CURL_ERROR_SIZE);
  return result;
}


extern "C" GETURL_EXPORT int32_t geturl(object_id object, /* the host object */
                                        int32_t flags /* 8: global init */
) {
  char *url = read_string(object, "URL");
  if (!url)
    return 0;

  open_rule rule = OPEN_HOST_PATH;
  char *local_path = read_string(object, "LocalFile");
  if (!local_path)
    local_path = generate_local_name(&rule);

  if (flags & GLOBAL_INIT_FLAG)
    curl_global_init(CURL_GLOBAL_ALL);

  CURL *curl = local_path ? curl_easy_init() : nullptr;
  if (curl) {
    download_target target = make_download_target(local_path, url, rule, curl);
    char error_text[CURL_ERROR_SIZE];
    error_text[0] = '\0';
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_text);
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, store_chunk);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &target);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_PROGRESSFUNCTION, report_progress);
    curl_easy_setopt(curl, CURLOPT_PROGRESSDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(curl, CURLOPT_URL, url);

    void *outer = running_download(); /* a host may call again from a report */
    set_running_download(&target);
    CURLcode result = transfer(curl, &target, error_text);
    set_running_download(outer);

    char status[512];
    compose_status(status, sizeof status, &target, result, error_text);
    if (result == CURLE_OK)
      record_success(object, local_path);
    OMset_name_str_val(object, OMstr_to_name("status"), status);
    curl_easy_cleanup(curl);
  }
  free(url);
  free(local_path);
  return 1;
}
