/*
** sample_om.c: the sample host's object-model library (om.dll, libom.so),
** written from geturl.h and docs/host-interface.md alone. Objects are
** slots in a fixed table, their parameters strings or integers; strings
** are handed out as malloc'd copies, which the module frees with the same
** C run-time's free, and kept as copies of their own when set. One thread
** at a time: a host that calls geturl on several threads guards its table.
*/
#define OM_BUILDING_HOST
#include "sample_om.h"

#include <stdlib.h>
#include <string.h>

enum { MAX_OBJECTS = 16, MAX_PARAMETERS = 8, MAX_NAMES = 32, TAG = 0x53414d50 };

struct parameter {
  name_id name; /* 0: slot free */
  char *text;   /* a string parameter's copy, or null for an integer */
  int32_t value;
};

static struct parameter objects[MAX_OBJECTS][MAX_PARAMETERS];
static int object_count;
static char *names[MAX_NAMES]; /* name_id n is names[n - 1] */
static int name_count;
static int reports;
static int32_t last_report;

static struct parameter *find(object_id object, name_id name, int add) {
  int index = (int)object.words[0], i;
  if (object.words[1] != TAG || index < 1 || index > object_count || name < 1 || name > name_count)
    return NULL;
  for (i = 0; i < MAX_PARAMETERS; ++i)
    if (objects[index - 1][i].name == name) return &objects[index - 1][i];
  for (i = 0; add && i < MAX_PARAMETERS; ++i)
    if (objects[index - 1][i].name == 0) {
      objects[index - 1][i].name = name;
      return &objects[index - 1][i];
    }
  return NULL;
}

object_id om_new_object(void) {
  object_id object = {{0, TAG, 0, 0}};
  if (object_count < MAX_OBJECTS) object.words[0] = (uint32_t)++object_count;
  return object;
}

int om_take_reports(int32_t *last_percent) {
  int taken = reports;
  *last_percent = last_report;
  reports = 0;
  return taken;
}

name_id OMstr_to_name(const char *text) {
  int i;
  for (i = 0; i < name_count; ++i)
    if (strcmp(names[i], text) == 0) return i + 1;
  if (name_count == MAX_NAMES || !(names[name_count] = malloc(strlen(text) + 1))) return 0;
  strcpy(names[name_count], text);
  return ++name_count;
}

int32_t OMget_name_str_val(object_id object, name_id name, char **text, int32_t reserved) {
  struct parameter *p = find(object, name, 0);
  (void)reserved;
  if (!p || !p->text || !(*text = malloc(strlen(p->text) + 1))) return 0;
  strcpy(*text, p->text);
  return 1;
}

int32_t OMset_name_str_val(object_id object, name_id name, const char *text) {
  char *copy = text ? malloc(strlen(text) + 1) : NULL;
  struct parameter *p = copy ? find(object, name, 1) : NULL;
  if (!p) {
    free(copy);
    return 0;
  }
  free(p->text);
  p->text = strcpy(copy, text);
  return 1;
}

int32_t OMget_name_int_val(object_id object, name_id name, int32_t *value) {
  struct parameter *p = find(object, name, 0);
  if (!p || p->text) return 0;
  *value = p->value;
  return 1;
}

int32_t OMset_name_int_val(object_id object, name_id name, int32_t value) {
  struct parameter *p = find(object, name, 1);
  if (!p) return 0;
  free(p->text);
  p->text = NULL;
  p->value = value;
  return 1;
}

int32_t OMstatus_check(int32_t percent, const char *text, int32_t *answer) {
  (void)text;
  (void)answer;
  reports += 1;
  last_report = percent;
  return 1;
}
