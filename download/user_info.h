/*
** user_info.h: where the user information of a URL stands in its text.
** The module masks it in libcurl's error text, which quotes a proxy URL it
** could not use; om-host compiles user_info.cpp too, for a URL that
** libcurl cannot parse.
*/
#ifndef USER_INFO_H
#define USER_INFO_H

#include <stddef.h>

/* Finds the user information ("user:password", with any options) of the
** URL in the `length` bytes at `url`, read as libcurl reads a proxy
** variable (a scheme guessed where none is given), and returns true with
** it at [*start, *end), the "@" after it at *end. Where libcurl parses the
** text, it is the user information of that parse: up to the first "@" of
** the authority. Where it does not, no host is sure, and all from the
** authority's start up to the last "@" of the text counts. False when
** there is no "@" after the authority's start. */
bool find_user_info(const char *url, size_t length, size_t *start, size_t *end);

/* Where the authority of the URL in the `length` bytes at `url` starts,
** read as find_user_info reads it: where its user information would
** begin. */
size_t authority_offset(const char *url, size_t length);

#endif
