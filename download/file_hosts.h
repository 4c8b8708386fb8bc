/*
** file_hosts.h: which file:// sources the module lets libcurl open on
** Windows. There a file:// URL that names a host becomes a network path
** (\\HOST\share\...), and Windows answers an open of one with an SMB or
** WebDAV request that carries the user's sign-in: a URL that comes from
** data must not reach one unless the user named that host. Device paths
** (\\.\..., \\?\ other than a drive, \??\...) are never opened. The rule is
** applied before the transfer starts, so that nothing, neither the module's
** own look at the source nor libcurl's reader, opens a refused path.
*/
#ifndef FILE_HOSTS_H
#define FILE_HOSTS_H

#include <stddef.h>

/* The environment variable that names the hosts whose shares a file:// URL
** may open: host names separated by commas, case-insensitive. */
#define FILE_HOSTS_VARIABLE "GETURL_FILE_HOSTS"

/* Where a Windows path leads. */
enum source_place {
  SOURCE_LOCAL,   /* a drive's path, a relative one, or \\?\ before a drive */
  SOURCE_NETWORK, /* \\HOST\... (either slash), \\?\UNC\HOST\..., \??\UNC\HOST\... */
  SOURCE_DEVICE   /* \\.\..., \\?\ before anything but a drive, \??\ likewise;
                  ** on Windows also a DOS device's name (NUL, COM1, C:\x\CON) */
};

/* Where `path`, a path as Windows' file calls take it, leads; for a
** network path, its host: `length` bytes at *host (else *host is null). */
source_place windows_source_place(const char *path, const char **host, size_t *length);

/* True when the `length` bytes at `host` are one of the names of `list`
** (comma-separated, blanks around a name ignored, ASCII case ignored); a
** null list names none. */
bool host_listed(const char *host, size_t length, const char *list);

/* GETURL_FILE_HOSTS's value, malloc'd (free), or null where it is not set:
** on Windows from the process's environment block, which the user's
** settings and the host's own changes reach whatever C run-time it has. */
char *file_hosts_setting();

/* Why a file:// URL was refused. */
struct file_refusal {
  source_place place = SOURCE_LOCAL; /* SOURCE_NETWORK or SOURCE_DEVICE */
  char host[256] = "";               /* the host refused, "" for a device */
  char path[1024] = "";              /* the path libcurl would have opened, "" if none */
};

/* True when `url`, given to libcurl as CURLOPT_URL, is a file:// URL whose
** source must not be opened, with why in *refusal: on Windows, the path
** libcurl's reader would open is a device path, or a network path (or the
** URL names a host other than localhost or 127.0.0.1) whose host `allowed`
** (GETURL_FILE_HOSTS's value, or null) does not list. Always false
** elsewhere: there libcurl itself refuses a file:// URL with a host, and a
** path is never a share. */
bool file_source_refused(const char *url, const char *allowed, file_refusal *refusal);

#endif
