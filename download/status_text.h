/*
** status_text.h: the tail of every failed download's "status": libcurl's
** result code as " (error: N)". geturl writes it (status_text.cpp);
** om-host reads N back, to give it as the outcome's code.
*/
#ifndef STATUS_TEXT_H
#define STATUS_TEXT_H

#include <stdio.h>
#include <string.h>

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

#endif
