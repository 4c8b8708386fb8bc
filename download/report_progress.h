/*
** report_progress.h: the progress reporter (report_progress.cpp), which
** libcurl calls while a transfer runs: it passes the share downloaded to
** the host, keeps the local file current, and ends a transfer whose
** answer's page the file never takes once that answer's headers are in.
*/
#ifndef REPORT_PROGRESS_H
#define REPORT_PROGRESS_H

/* libcurl progress callback: passes the share downloaded so far to the host
** as a whole percentage. Returns 1, which ends the transfer, once the
** headers of an answer whose page the file never takes are in (one that
** refuses(), or a bodiless one); else 0. */
int report_progress(void *context,         /* unused, null */
                    double download_total, /* bytes announced, 0 if unknown */
                    double download_now,   /* bytes received so far */
                    double upload_total,   /* unused */
                    double upload_now      /* unused */
);

/* The reporter's rule for when an answer's headers count as all in:
** where libcurl showed their `ended`; else once they stayed as they are
** for `quiet_ms`: half a second where what the status needs of them is
** there (`enough`), ten where it is not. */
bool headers_taken_as_in(bool ended, bool enough, long long quiet_ms);

#endif
