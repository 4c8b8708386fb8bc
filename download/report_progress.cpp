/*
** report_progress.cpp: the progress reporter. libcurl calls it while a
** transfer runs; it tells the host how far the download has come, as a
** whole percentage with the method's name, through OMstatus_check.
**
** libcurl calls it after each read and at least once a second, also while
** nothing arrives, so it is also where the local file is kept current
** (store_chunk.cpp), first, so that the host, told a percentage, finds as
** much in the file; and where a transfer ends whose answer the file never
** takes: the sink sees only bytes of a page, and a page that stalls, or
** never ends, would hold the call as long as the server likes.
*/
#include <stdint.h>

#include "../host/geturl.h"
#include "download.h"

/* How long the answer's headers stay as they are before they count as all
** in, where libcurl has not said so by announcing the page's length. */
enum { HEADERS_IN_AFTER_MS = 500 };

/* now / total as a percentage, rounded with 0.499999 and truncated. Values
** beyond the int32 range are clamped rather than converted. */
static int32_t whole_percent(double now, double total) {
  double percent = now * 100.0 / total + 0.499999;
  if (percent >= 2147483647.0)
    return INT32_MAX;
  if (percent <= -2147483648.0)
    return INT32_MIN;
  if (percent != percent) /* not a number */
    return 0;
  return static_cast<int32_t>(percent);
}

/* True when the transfer has the headers of its final answer and that
** answer's page is not for the file: a refused answer (the sink would
** refuse its first byte) or a bodiless one (whose page is never written).
** A 1xx other than 101 is an interim answer, with another to come; the
** verdict is kept only for a final one. */
static bool page_not_taken(download_target *target) {
  CURL *curl = target->curl;
  long code = 0;
  if (target->file || target->answer == ANSWER_BODY ||
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK || code == 0 ||
      (code >= 100 && code < 200 && code != 101))
    return false;
  answer_kind answer = judge_answer(target);
  if (!refuses(answer) && answer != ANSWER_NO_BODY)
    return false;
  /* The status line may have come before the rest of the headers (a
  ** redirect's Location among them): libcurl announces a length at their
  ** end, and where it has none, headers that stay as they are for a while
  ** are all there is. */
  curl_off_t announced = -1;
  long header_bytes = 0;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &header_bytes);
  long long now = milliseconds_now();
  if (header_bytes != target->header_bytes) {
    target->header_bytes = header_bytes;
    target->headers_at = now;
  }
  return announced >= 0 || now - target->headers_at >= HEADERS_IN_AFTER_MS;
}

int report_progress(void *context, double download_total, double download_now,
                    double upload_total, double upload_now) {
  (void)context;
  (void)upload_total;
  (void)upload_now;
  bool end = false;
  if (void *download = running_download()) {
    download_target *target = static_cast<download_target *>(download);
    keep_file_current(target);
    end = page_not_taken(target);
  }
  if (download_total > 0) /* false for an unknown size and for NaN */
    OMstatus_check(whole_percent(download_now, download_total), "geturl",
                   nullptr);
  return end ? 1 : 0;
}
