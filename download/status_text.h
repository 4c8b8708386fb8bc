/*
** status_text.h: the words of "status" (status_text.cpp): why an answer
** is no download, what a proxy wants, a body cut short, which file a write
** failed on, libcurl's text made fit to show, and the outcome itself. Its
** tail, libcurl's result code as " (error: N)", is read back by om-host
** too, to give it as the outcome's code.
*/
#ifndef STATUS_TEXT_H
#define STATUS_TEXT_H

#include <curl/curl.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

struct download_target;
struct file_refusal;

/* The tail's format, after the reason and a blank. */
#define STATUS_ERROR_TAIL "(error: %d)"

/* The code in the tail that `status` ends with, into *code; false where it
** ends with none. */
inline bool status_error_code(const char *status, int *code) {
  const char *mark = strrchr(status, '(');
  char end = 0;
  return mark && sscanf(mark, "(error: %d%c", code, &end) == 2 && end == ')' &&
         mark[strcspn(mark, ")") + 1] == '\0';
}

/* Says why an answer that refuses() is no download, into `text`, and
** returns the result code it stands for: 22 for an HTTP answer, 23 for a
** source that is the local file, 37 for a source that is a folder or that
** cannot be told. `result` is the transfer's own. */
CURLcode explain_answer(const download_target *target, CURLcode result, char *text,
                        size_t size);

/* Where the transfer on `curl` ended with 22 because of a proxy, says so
** into `text` and returns true: a tunnel it refused, with its answer and
** the tunnel's end, and for a 407 (from a tunnel or a plain proxy, after
** libcurl's own text there) what the proxy asks for and how to give it.
** No password is shown: the status names the variable, not its value. */
bool explain_proxy_refusal(CURL *curl, char *text, size_t size);

/* Where a transfer that libcurl calls a success announced a length and
** less arrived, says so into `text` and returns true. A file:// source
** counts as cut short only when its size changed while it was read (it
** shrank): one whose size stayed is all there was, as a file of /sys
** that says 4096 bytes and holds 5. HTTP is left to libcurl, which finds
** this itself, and whose bodiless answers (a 304) may announce a length. */
bool explain_cut_short(const download_target *target, char *text, size_t size);

/* Says why a file:// URL's source was not opened (file_hosts.h), into
** `text`: the path (or host) refused, that it is a share on a host that
** GETURL_FILE_HOSTS does not name, or a device path, and that the local
** file was left as it was. Returns CURLE_REMOTE_ACCESS_DENIED. */
CURLcode explain_refused_source(const file_refusal *refusal, char *text, size_t size);

/* Writes "BEFORE SUBJECT AFTER" into `text` of `size` bytes (1 or more;
** at most 767 bytes of text are composed), the shape of every status that
** names a file or a host. Where it does not fit, the
** subject gives way from its front, behind "...", at a character's edge,
** so that its end and the reason after it stay whole; only where `after`
** alone fills the text is that cut, at a character's edge too. */
void compose_with_name(char *text, size_t size, const char *before, const char *subject,
                       const char *after);

/* Adds to a write failure's `error_text` (CURL_ERROR_SIZE bytes) which
** file and the system's reason, when one is known: "TEXT: PATH: REASON". */
void name_write_failure(const download_target *target, char *error_text);

/* libcurl's error text made fit for "status", in place in `text` of
** CURL_ERROR_SIZE bytes, before the module adds a name of its own to it.
** The user information of the URL it quotes between single quotes (the
** proxy URL of a variable it could not use) is masked as "***", the rest
** kept; where libcurl cut its text short (the quote may not close, and a
** password of any length may run to the cut), all of that URL from its
** authority on is masked. Then every byte outside printable ASCII (a server's header that
** libcurl quotes may hold any) is written as %XX, so that a status holds
** no control character and stays valid UTF-8; the text is cut where that
** does not fit, never inside a %XX. */
void clean_library_text(char *text);

/* Composes "status" for the transfer's result into `status`. A failure
** always says why: where libcurl left its error text empty, its general
** text for the code stands in; STATUS_ERROR_TAIL ends it. A success
** counts the bytes written to the file: not what libcurl received (a body
** it decoded is larger), and nothing of a body that a bodiless answer
** sent. */
void compose_status(char *status, size_t status_size, const download_target *target,
                    CURLcode result, const char *error_text);

#endif
