/*
** standin.h: a small in-memory object model that stands in for the host's
** `om` library, so the module can be loaded and driven without the host.
**
** It implements the operations of host/geturl.h over objects whose parameters
** are strings or 32-bit integers, logs every operation the module calls,
** and offers the functions below to the program that plays the host (the
** tests and om-host) to build objects and read them back. Every
** operation holds one lock while it works on the table, so that calls on
** several threads at once (each on objects of its own) are served; the
** lock is not held while the status hook runs, which may call the module
** again.
*/
#ifndef STANDIN_H
#define STANDIN_H

#include <stddef.h>
#include <stdint.h>

#include "../host/geturl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new, empty object. */
OM_API object_id standin_new_object(void);

/* Set or replace one parameter of an object. */
OM_API void standin_set_string(object_id object, const char *name,
                               const char *value);
OM_API void standin_set_int(object_id object, const char *name, int32_t value);

/* Makes OMget_name_str_val report success for `name` but hand back no
** string, as a faulty host might. */
OM_API void standin_set_missing_string(object_id object, const char *name);

/* Read a parameter back without logging. Each returns 1 when the parameter
** is set and of that kind; a string stays valid until the object changes. */
OM_API int standin_get_string(object_id object, const char *name,
                              const char **value);
OM_API int standin_get_int(object_id object, const char *name,
                           int32_t *value);

/* The log of calls the module made, oldest first, one line each, such as
** "OMstr_to_name URL", "OMget_name_str_val URL", "OMset_name_int_val
** captured 2" or "OMstatus_check 25 geturl". */
OM_API size_t standin_call_count(void);
OM_API const char *standin_call(size_t index);
OM_API void standin_clear_calls(void);

/* Turns the call log on (the default) or off. A host that makes many
** calls, or gets many progress reports, turns it off so that memory stays
** flat. */
OM_API void standin_keep_call_log(int keep);

/* How many times the module has written `name` on `object` (0 for none):
** counted whether or not the call log is kept. */
OM_API int standin_write_count(object_id object, const char *name);

/* The module's entry point, as host/geturl.h declares it. */
typedef geturl_function geturl_entry;

/* Loads the module file as the host does and finds `geturl` in it. On
** failure returns null and puts the reason, one line, into `error`. */
OM_API geturl_entry standin_load_module(const char *file, char *error,
                                        size_t error_size);

/* Called for every OMstatus_check, after it is logged; null for none. */
typedef void (*standin_status_hook)(int32_t percent, const char *text,
                                    void *context);
OM_API void standin_on_status_check(standin_status_hook hook, void *context);

#ifdef __cplusplus
}
#endif

#endif
