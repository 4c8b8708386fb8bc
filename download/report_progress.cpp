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
** never ends, would hold the call as long as the server likes. It ends
** such a transfer once the answer's headers are in, and notes on the
** target what it knew of them then, for the status (status_text.cpp):
** whether their end was seen, and whether it was a proxy's refusal of
** the tunnel that it ended.
*/
#include <stdint.h>

#include "../host/geturl.h"
#include "download_target.h"
#include "report_progress.h"
#include "store_chunk.h"

/* How long the answer's headers stay as they are before they count as all
** in, where libcurl has not shown their end (by announcing the page's
** length, which it does there): briefly where what the status needs of
** them is there (a redirect's Location, a 407's challenge), else long
** enough for a slow network to bring the rest. libcurl looks at least
** once a second, so a wait ends up to a second after its time. */
enum { HEADERS_QUIET_MS = 500, HEADERS_QUIET_AT_MOST_MS = 10000 };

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

bool headers_taken_as_in(bool ended, bool enough, long long quiet_ms) {
  return ended || quiet_ms >= (enough ? HEADERS_QUIET_MS : HEADERS_QUIET_AT_MOST_MS);
}

/* Whether the headers of the answer (or of a proxy's answer to CONNECT)
** so far count as all in, `enough` being whether what the status needs of
** them has come; notes on the target when they were last seen to grow,
** and that they ended where libcurl has shown it. */
static bool headers_in(download_target *target, bool enough) {
  CURL *curl = target->curl;
  curl_off_t announced = -1;
  long header_bytes = 0;
  curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  curl_easy_getinfo(curl, CURLINFO_HEADER_SIZE, &header_bytes);
  long long now = milliseconds_now();
  if (header_bytes != target->header_bytes) {
    target->header_bytes = header_bytes;
    target->headers_at = now;
  }
  if (announced >= 0)
    target->headers_ended = true;
  return headers_taken_as_in(target->headers_ended, enough, now - target->headers_at);
}

/* True when `name` is among the headers libcurl has of the answer (or,
** with `origin` CURLH_CONNECT, of the proxy's answer to CONNECT). */
static bool has_header(CURL *curl, const char *name, unsigned int origin) {
  curl_header *header = nullptr;
  return curl_easy_header(curl, name, 0, origin, -1, &header) == CURLHE_OK;
}

/* True when the transfer has the headers of its final answer and that
** answer's page is not for the file: a refused answer (the sink would
** refuse its first byte) or a bodiless one (whose page is never written);
** or when a proxy refused the tunnel, whose page libcurl would read to
** its end. A 1xx other than 101 is an interim answer, with another to
** come; the verdict is kept only for a final one. */
static bool page_not_taken(download_target *target) {
  CURL *curl = target->curl;
  long code = 0, proxy_code = 0;
  if (target->file || target->answer == ANSWER_BODY ||
      curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) != CURLE_OK)
    return false;
  if (code == 0) {
    /* No answer from the server yet; a proxy's refusal of the tunnel
    ** (libcurl has its code from the status line on) is final. */
    if (curl_easy_getinfo(curl, CURLINFO_HTTP_CONNECTCODE, &proxy_code) != CURLE_OK ||
        proxy_code < 300)
      return false;
    bool enough = proxy_code != 407 || has_header(curl, "Proxy-Authenticate", CURLH_CONNECT);
    target->tunnel_refused = headers_in(target, enough);
    return target->tunnel_refused;
  }
  if (code >= 100 && code < 200 && code != 101)
    return false;
  answer_kind answer = judge_answer(target);
  if (!refuses(answer) && answer != ANSWER_NO_BODY)
    return false;
  /* The status line may have come before the rest of the headers (a
  ** redirect's Location among them). */
  bool enough = answer != ANSWER_REDIRECT || has_header(curl, "Location", CURLH_HEADER);
  return headers_in(target, enough);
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
