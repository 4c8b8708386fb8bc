/*
** report_progress.cpp: the progress reporter. libcurl calls it while a
** transfer runs; it tells the host how far the download has come, as a
** whole percentage with the method's name, through OMstatus_check. It only
** reports: it never asks libcurl to stop.
**
** libcurl calls it at least once a second, also while nothing arrives, so
** it is also where the local file is kept current (store_chunk.cpp), first,
** so that the host, told a percentage, finds as much in the file.
*/
#include <stdint.h>

#include "../host/om.h"
#include "download.h"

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

int report_progress(void *context, double download_total, double download_now,
                    double upload_total, double upload_now) {
  (void)context;
  (void)upload_total;
  (void)upload_now;
  if (void *download = running_download())
    keep_file_current(static_cast<download_target *>(download));
  if (download_total > 0) /* false for an unknown size and for NaN */
    OMstatus_check(whole_percent(download_now, download_total), "geturl",
                   nullptr);
  return 0;
}
