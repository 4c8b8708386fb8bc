/*
** om.h: the host's object-model operations that the geturl module calls.
**
** The host keeps its data in objects with named parameters. A plug-in
** reaches them only through these operations, which the host's object-model
** library provides; nothing here is implemented by the module. On Linux the
** symbols are left for the loading process to supply; on Windows they are
** imported from the host's library.
*/
#ifndef OM_H
#define OM_H

#include <stdint.h>

/* The host's identifier of one object: an opaque 16-byte value, passed by
** value and handed back unchanged to every operation. */
typedef struct object_id {
  uint32_t words[4];
} object_id;

/* The handle of a parameter name, as OMstr_to_name returns it. */
typedef int32_t name_id;

#if defined(_WIN32) && defined(OM_BUILDING_HOST)
#define OM_API __declspec(dllexport)
#elif defined(_WIN32)
#define OM_API __declspec(dllimport)
#elif defined(OM_BUILDING_HOST)
#define OM_API __attribute__((visibility("default")))
#else
#define OM_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Returns the handle of the parameter called `text` (zero-terminated). */
OM_API name_id OMstr_to_name(const char *text);

/* Reads a string parameter. Returns 1 when it was read; `*text` then points
** to a malloc'd, zero-terminated copy that the caller releases with free.
** `reserved` is always 0. Any other result means nothing was read. */
OM_API int32_t OMget_name_str_val(object_id object, /* object to read */
                                  name_id name,     /* parameter name */
                                  char **text,      /* receives the copy */
                                  int32_t reserved);

/* Writes a string parameter; the host keeps its own copy of `text`. */
OM_API int32_t OMset_name_str_val(object_id object, name_id name,
                                  const char *text);

/* Reads an integer parameter. Returns 1 when `*value` now holds it. */
OM_API int32_t OMget_name_int_val(object_id object, name_id name,
                                  int32_t *value);

/* Writes an integer parameter. */
OM_API int32_t OMset_name_int_val(object_id object, name_id name,
                                  int32_t value);

/* Hands the host a progress report: `percent` done of the operation called
** `text`. `answer` may receive the host's reply; the module passes null. */
OM_API int32_t OMstatus_check(int32_t percent, const char *text,
                              int32_t *answer);

#ifdef __cplusplus
}
#endif

#endif
