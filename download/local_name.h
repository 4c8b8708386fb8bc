/*
** local_name.h: how the module names the local file when the host gives no
** "LocalFile". om-host includes it too, to find that file while the
** module works and to say where a broken download went.
*/
#ifndef LOCAL_NAME_H
#define LOCAL_NAME_H

/* _tempnam(LOCAL_NAME_FOLDER, LOCAL_NAME_PREFIX) gives the name: a
** backslash, the root of the current drive, which the service may set
** aside for the folder TMP names. */
#define LOCAL_NAME_FOLDER "\\"
#define LOCAL_NAME_PREFIX "QZ_"

/* The buffer a generated name is copied into, with its zero byte; a longer
** name is not used. */
enum { LOCAL_NAME_SIZE = 256 };

/* The name used when _tempnam gives none that fits: in the current folder. */
#define LOCAL_NAME_FALLBACK "QZ_URL_tmp"

#endif
