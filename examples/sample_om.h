/*
** sample_om.h: what the sample host's own object-model library offers the
** host beyond the operations of geturl.h: a new object, and the progress
** reports it was handed. (The host reads and writes parameters with the
** OM operations themselves.)
*/
#ifndef SAMPLE_OM_H
#define SAMPLE_OM_H

#include "geturl.h"

#ifdef __cplusplus
extern "C" {
#endif

/* A new object with no parameters. */
OM_API object_id GETURL_CALL om_new_object(void);

/* How many progress reports OMstatus_check was given since the last
** call of this function, and the percentage of the last one. */
OM_API int GETURL_CALL om_take_reports(int32_t *last_percent);

#ifdef __cplusplus
}
#endif

#endif
