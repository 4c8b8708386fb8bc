/*
** geturl.h: the interface between a host application and the geturl
** module, for a host written in C or C++ (C99, or C++98 and later).
**
** It declares what the two sides share: the host's object identifier and
** parameter-name handle, the module's entry point `geturl`, and the six
** operations of the host's object-model library ("om") that the module
** calls. The module is built from this very file, so what it declares is
** what the module exports and imports. What each call does, in which
** order, who owns which string, and what a host may do inside a progress
** report: docs/host-interface.md (HOST-INTERFACE.txt in the module's zip).
**
** Linkage. `geturl` is exported by the module under that plain name; a
** host loads the module at run time (LoadLibrary or dlopen) and takes it
** with GetProcAddress or dlsym, as a `geturl_function`. The six OM
** operations are the host's: on Windows the module imports them by name
** from om.dll, on Linux it leaves them to the loading process. The host's
** om library defines OM_BUILDING_HOST before it includes this file, so
** that they are exported from it; everyone else sees them as imports.
**
** Calling convention: the platform's C convention (on 64-bit Windows the
** one x64 convention, which __cdecl names), every integer 32 bits, the
** object identifier 16 bytes passed by value.
*/
#ifndef GETURL_H
#define GETURL_H

#include <stdint.h>

/* The host's identifier of one object: an opaque 16-byte value, passed by
** value and handed back unchanged to every operation. */
typedef struct object_id {
  uint32_t words[4];
} object_id;

/* The handle of a parameter name, as OMstr_to_name returns it. */
typedef int32_t name_id;

/* Fails to compile where object_id is not the 16 bytes both sides pass. */
typedef char geturl_object_id_is_16_bytes[sizeof(object_id) == 16 ? 1 : -1];

#if defined(_WIN32)
#define GETURL_CALL __cdecl
#else
#define GETURL_CALL
#endif

/* The OM operations: exported by the host's library, imported by the
** module and by the rest of the host. */
#if defined(_WIN32) && defined(OM_BUILDING_HOST)
#define OM_API __declspec(dllexport)
#elif defined(_WIN32)
#define OM_API __declspec(dllimport)
#elif defined(OM_BUILDING_HOST)
#define OM_API __attribute__((visibility("default")))
#else
#define OM_API
#endif

/* `geturl`: exported by the module (which defines GETURL_BUILDING_MODULE;
** on Windows also through geturl.def), imported by a host that links it. */
#if defined(_WIN32) && defined(GETURL_BUILDING_MODULE)
#define GETURL_API __declspec(dllexport)
#elif defined(_WIN32)
#define GETURL_API __declspec(dllimport)
#elif defined(GETURL_BUILDING_MODULE)
#define GETURL_API __attribute__((visibility("default")))
#else
#define GETURL_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The module's method. Downloads the address in the object's "URL" into
** the file named by "LocalFile" (or a generated name), reports progress
** through OMstatus_check, then writes "captured" and "OutputFile" (after
** a success) and "status" (always, last). Of `flags` only the bit with
** value 8 is looked at: it has the call run libcurl's process-wide
** set-up first. Returns 0 when the object has no readable "URL" (nothing
** is then done or written), else 1, a failed transfer included. */
GETURL_API int32_t GETURL_CALL geturl(object_id object, int32_t flags);

/* The type of `geturl`, for the address GetProcAddress or dlsym gives. */
typedef int32_t(GETURL_CALL *geturl_function)(object_id object, int32_t flags);

/* Returns the handle of the parameter called `text` (zero-terminated). */
OM_API name_id GETURL_CALL OMstr_to_name(const char *text);

/* Reads a string parameter. Returns 1 when it was read; `*text` then points
** to a zero-terminated copy, allocated with malloc of the C run-time that
** the module uses, which the module releases with free. `reserved` is
** always 0. Any other result means nothing was read. */
OM_API int32_t GETURL_CALL OMget_name_str_val(object_id object, /* object to read */
                                              name_id name,     /* parameter name */
                                              char **text,      /* receives the copy */
                                              int32_t reserved);

/* Writes a string parameter. `text` stays the caller's: the host keeps a
** copy of its own. The module does not look at the result. */
OM_API int32_t GETURL_CALL OMset_name_str_val(object_id object, name_id name,
                                              const char *text);

/* Reads an integer parameter. Returns 1 when `*value` now holds it. */
OM_API int32_t GETURL_CALL OMget_name_int_val(object_id object, name_id name,
                                              int32_t *value);

/* Writes an integer parameter. The module does not look at the result. */
OM_API int32_t GETURL_CALL OMset_name_int_val(object_id object, name_id name,
                                              int32_t value);

/* Hands the host a progress report: `percent` done of the operation called
** `text` ("geturl"). `answer` may receive the host's reply; the module
** passes null and does not look at the result. Called on the thread that
** called geturl, from inside that call. */
OM_API int32_t GETURL_CALL OMstatus_check(int32_t percent, const char *text,
                                          int32_t *answer);

#ifdef __cplusplus
}
#endif

#endif
