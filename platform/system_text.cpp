/*
** system_text.cpp: the system's words, and where a text's characters
** begin. A failed file call is said in the system's own words: on Windows
** FormatMessage's for its error code (in the user's language, in the ANSI
** code page), else strerror's (in the host's locale). A text too long for
** its buffer is cut at a character's edge, by the character set the texts
** of this platform are in: UTF-8, or on Windows the ANSI code page, which
** may be a double-byte one (its lead bytes say where a character starts).
*/
#include "platform.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

void describe_file_error(file_error error, char *text, size_t size) {
  text[0] = '\0';
#ifdef _WIN32
  if (error.os_error != 0) {
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                  nullptr, static_cast<DWORD>(error.os_error), 0, text,
                                  static_cast<DWORD>(size), nullptr);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
      text[--length] = '\0';
    if (length > 0)
      return;
  }
#endif
  if (error.c_error != 0)
    snprintf(text, size, "%s", strerror(error.c_error));
}

/* UTF-8: the length of the sequence that `lead` starts (1 for a stray
** byte); the longest start of `text` within `length` bytes that ends no
** sequence early; the first sequence that starts at or after `offset`. */
static size_t utf8_length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
}

static size_t whole_utf8(const char *text, size_t length) {
  size_t start = length;
  while (start > 0 && (static_cast<unsigned char>(text[start - 1]) & 0xC0) == 0x80)
    start -= 1;
  if (start == 0)
    return length;
  size_t lead = start - 1; /* the last byte that is no continuation */
  return lead + utf8_length(static_cast<unsigned char>(text[lead])) <= length ? length : lead;
}

static size_t utf8_start(const char *text, size_t offset) {
  while (text[offset] && (static_cast<unsigned char>(text[offset]) & 0xC0) == 0x80)
    offset += 1;
  return offset;
}

#ifdef _WIN32
size_t whole_characters(const char *text, size_t length) {
  if (GetACP() == CP_UTF8)
    return whole_utf8(text, length);
  size_t at = 0;
  while (at < length) {
    size_t next = at + (IsDBCSLeadByte(static_cast<BYTE>(text[at])) ? 2 : 1);
    if (next > length)
      break;
    at = next;
  }
  return at;
}

size_t character_start(const char *text, size_t offset) {
  if (GetACP() == CP_UTF8)
    return utf8_start(text, offset);
  /* A trail byte may look like any other: walk from the start. */
  size_t at = 0;
  while (at < offset && text[at])
    at += IsDBCSLeadByte(static_cast<BYTE>(text[at])) && text[at + 1] ? 2 : 1;
  return at;
}
#else
size_t whole_characters(const char *text, size_t length) {
  return whole_utf8(text, length);
}

size_t character_start(const char *text, size_t offset) {
  return utf8_start(text, offset);
}
#endif
