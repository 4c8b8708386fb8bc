/*
** standin.cpp: the stand-in object model. Objects live in one table for
** the life of the process; an object_id carries the object's index and a
** fixed tag, so that an identifier that was not handed back unchanged is
** refused. Get operations succeed (1) only for a parameter that is set and
** of the asked-for kind; strings are handed out as malloc'd copies and
** kept as copies when set. A name handle that OMstr_to_name never gave, or a
** null text to set, fails (0) and changes nothing, and its log line says so:
** a module's mistake shows instead of being absorbed. One lock guards the
** table (SRW lock on Windows, which needs nothing beyond kernel32), taken
** by every operation and let go before the status hook runs.
*/
#define OM_BUILDING_HOST
#include "standin.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include <mutex>
#include <string>
#include <vector>

namespace {

const uint32_t OBJECT_TAG = 0x6f6d6f62; /* "omob" */

enum kind { TEXT, NUMBER, TEXT_WITHOUT_VALUE };

struct parameter {
  std::string name;
  kind type;
  std::string text;
  int32_t number;
  int writes; /* by OMset_name_str_val and OMset_name_int_val */
};

struct object_record {
  std::vector<parameter> parameters;
};

#ifdef _WIN32
SRWLOCK table_lock = SRWLOCK_INIT;
void lock_table() { AcquireSRWLockExclusive(&table_lock); }
void unlock_table() { ReleaseSRWLockExclusive(&table_lock); }
#else
std::mutex table_lock;
void lock_table() { table_lock.lock(); }
void unlock_table() { table_lock.unlock(); }
#endif

/* Holds the table's lock for the scope it is declared in. */
struct table_held {
  table_held() { lock_table(); }
  ~table_held() { unlock_table(); }
  table_held(const table_held &) = delete;
  table_held &operator=(const table_held &) = delete;
};

std::vector<object_record> objects;
std::vector<std::string> names; /* name_id n is names[n - 1] */
std::vector<std::string> calls;
bool keep_calls = true;
standin_status_hook status_hook = nullptr;
void *status_context = nullptr;

object_record *find_object(object_id object) {
  size_t index = object.words[0];
  bool tagged = object.words[1] == OBJECT_TAG && object.words[2] == OBJECT_TAG &&
                object.words[3] == OBJECT_TAG;
  return tagged && index >= 1 && index <= objects.size() ? &objects[index - 1]
                                                         : nullptr;
}

parameter *find_parameter(object_id object, const std::string &name) {
  object_record *record = find_object(object);
  if (!record)
    return nullptr;
  for (parameter &p : record->parameters)
    if (p.name == name)
      return &p;
  return nullptr;
}

parameter *find_or_add(object_id object, const std::string &name) {
  parameter *p = find_parameter(object, name);
  object_record *record = find_object(object);
  if (!p && record) {
    record->parameters.push_back({name, TEXT, "", 0, 0});
    p = &record->parameters.back();
  }
  return p;
}

bool known_name(name_id name) {
  return name >= 1 && static_cast<size_t>(name) <= names.size();
}

/* The text of a name handle, or "#N (unknown name)" for one that
** OMstr_to_name never gave: no parameter has that name. */
std::string name_of(name_id name) {
  return known_name(name) ? names[name - 1]
                          : "#" + std::to_string(name) + " (unknown name)";
}

/* The parameter a name handle names (added when `add`), or null: always
** for a handle OMstr_to_name never gave. */
parameter *by_handle(object_id object, name_id name, bool add) {
  if (!known_name(name))
    return nullptr;
  return add ? find_or_add(object, names[name - 1])
             : find_parameter(object, names[name - 1]);
}

void log_call(const std::string &line) {
  if (keep_calls)
    calls.push_back(line);
}

} // namespace

extern "C" {

name_id OMstr_to_name(const char *text) {
  table_held held;
  std::string name = text ? text : "";
  log_call("OMstr_to_name " + name);
  for (size_t i = 0; i < names.size(); ++i)
    if (names[i] == name)
      return static_cast<name_id>(i + 1);
  names.push_back(name);
  return static_cast<name_id>(names.size());
}

int32_t OMget_name_str_val(object_id object, name_id name, char **text,
                           int32_t reserved) {
  table_held held;
  log_call("OMget_name_str_val " + name_of(name) +
           (reserved != 0 ? " reserved!=0" : ""));
  parameter *p = by_handle(object, name, false);
  if (!p || p->type == NUMBER || !text)
    return 0;
  *text = nullptr;
  if (p->type == TEXT_WITHOUT_VALUE)
    return 1;
  *text = static_cast<char *>(malloc(p->text.size() + 1));
  if (!*text)
    return 0;
  memcpy(*text, p->text.c_str(), p->text.size() + 1);
  return 1;
}

int32_t OMset_name_str_val(object_id object, name_id name, const char *text) {
  table_held held;
  log_call("OMset_name_str_val " + name_of(name) + " " +
           (text ? text : "(null text) refused"));
  parameter *p = text ? by_handle(object, name, true) : nullptr;
  if (!p)
    return 0;
  p->type = TEXT;
  p->text = text;
  p->writes += 1;
  return 1;
}

int32_t OMget_name_int_val(object_id object, name_id name, int32_t *value) {
  table_held held;
  log_call("OMget_name_int_val " + name_of(name));
  parameter *p = by_handle(object, name, false);
  if (!p || p->type != NUMBER || !value)
    return 0;
  *value = p->number;
  return 1;
}

int32_t OMset_name_int_val(object_id object, name_id name, int32_t value) {
  table_held held;
  log_call("OMset_name_int_val " + name_of(name) + " " + std::to_string(value));
  parameter *p = by_handle(object, name, true);
  if (!p)
    return 0;
  p->type = NUMBER;
  p->number = value;
  p->writes += 1;
  return 1;
}

int32_t OMstatus_check(int32_t percent, const char *text, int32_t *answer) {
  standin_status_hook hook;
  void *context;
  {
    table_held held;
    std::string label = text ? text : "(null)";
    log_call("OMstatus_check " + std::to_string(percent) + " " + label +
             (answer ? " answer" : ""));
    hook = status_hook;
    context = status_context;
  }
  if (hook) /* unlocked: it may call the module, and so the table, again */
    hook(percent, text, context);
  return 1;
}

object_id standin_new_object(void) {
  table_held held;
  objects.emplace_back();
  object_id id = {{static_cast<uint32_t>(objects.size()), OBJECT_TAG,
                   OBJECT_TAG, OBJECT_TAG}};
  return id;
}

void standin_set_string(object_id object, const char *name,
                        const char *value) {
  table_held held;
  parameter *p = find_or_add(object, name);
  if (p) {
    p->type = TEXT;
    p->text = value ? value : "";
  }
}

void standin_set_int(object_id object, const char *name, int32_t value) {
  table_held held;
  parameter *p = find_or_add(object, name);
  if (p) {
    p->type = NUMBER;
    p->number = value;
  }
}

void standin_set_missing_string(object_id object, const char *name) {
  table_held held;
  parameter *p = find_or_add(object, name);
  if (p)
    p->type = TEXT_WITHOUT_VALUE;
}

int standin_get_string(object_id object, const char *name,
                       const char **value) {
  table_held held;
  parameter *p = find_parameter(object, name);
  if (!p || p->type != TEXT)
    return 0;
  *value = p->text.c_str();
  return 1;
}

int standin_get_int(object_id object, const char *name, int32_t *value) {
  table_held held;
  parameter *p = find_parameter(object, name);
  if (!p || p->type != NUMBER)
    return 0;
  *value = p->number;
  return 1;
}

size_t standin_call_count(void) {
  table_held held;
  return calls.size();
}

const char *standin_call(size_t index) {
  table_held held;
  return index < calls.size() ? calls[index].c_str() : "";
}

void standin_clear_calls(void) {
  table_held held; calls.clear(); }

void standin_keep_call_log(int keep) {
  table_held held;
  keep_calls = keep != 0;
  if (!keep_calls)
    calls.clear();
}

int standin_write_count(object_id object, const char *name) {
  table_held held;
  parameter *p = find_parameter(object, name);
  return p ? p->writes : 0;
}

geturl_entry standin_load_module(const char *file, char *error,
                                 size_t error_size) {
#ifdef _WIN32
  HMODULE module = LoadLibraryA(file);
  void *entry =
      module ? reinterpret_cast<void *>(GetProcAddress(module, "geturl")) : nullptr;
  if (!entry) {
    char reason[512] = "";
    if (module)
      snprintf(reason, sizeof reason, "no geturl export");
    else
      FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, GetLastError(), 0, reason, sizeof reason, nullptr);
    /* The system's text may hold an insert ("Bad EXE format for %1."):
    ** the file's own name stands there. */
    const char *name = file + strlen(file);
    while (name > file && name[-1] != '\\' && name[-1] != '/')
      name -= 1;
    char said[768];
    size_t at = 0;
    for (const char *c = reason; *c && at + 1 < sizeof said; ++c) {
      if (c[0] == '%' && c[1] >= '1' && c[1] <= '9') {
        at += static_cast<size_t>(snprintf(said + at, sizeof said - at, "%s", name));
        if (at >= sizeof said) at = sizeof said - 1;
        c += 1;
      } else {
        said[at++] = *c;
      }
    }
    said[at] = '\0';
    /* The system's text ends in ".\r\n"; what follows it here is ours. */
    while (at > 0 && strchr(" \t\r\n.", said[at - 1]))
      said[--at] = '\0';
    snprintf(error, error_size, "%s: %s", file, said);
    if (module)
      FreeLibrary(module);
  }
#else
  /* Every symbol bound at once: a missing one is a load error here, not a
  ** crash later, and with the module's few symbols that costs nothing. */
  void *module = dlopen(file, RTLD_NOW | RTLD_LOCAL);
  void *entry = module ? dlsym(module, "geturl") : nullptr;
  if (!entry) {
    snprintf(error, error_size, "%s", dlerror());
    if (module)
      dlclose(module);
  }
#endif
  return reinterpret_cast<geturl_entry>(entry);
}

void standin_on_status_check(standin_status_hook hook, void *context) {
  table_held held;
  status_hook = hook;
  status_context = context;
}

} /* extern "C" */
