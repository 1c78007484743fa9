#include "pipewire/library_init.hpp"

#include <pipewire/pipewire.h>
#include <spa/support/log.h>

#include <cstdarg>
#include <mutex>

namespace sac::pw {
namespace {

// A log that drops every message. Installed before pw_init, it takes the place of the library's
// own stderr logger everywhere: pw_init then neither loads that logger nor reads PIPEWIRE_DEBUG's
// per-topic levels, and every plugin the library loads is handed this log as well. A level alone
// would not do: per-topic levels from PIPEWIRE_DEBUG bypass it, and a configuration file's
// log.level raises it again when the context is made.
void dropLog(void*, spa_log_level, const char*, int, const char*, const char*, ...) {}
void dropLogV(void*, spa_log_level, const char*, int, const char*, const char*, va_list) {}
void dropLogT(void*, spa_log_level, const spa_log_topic*, const char*, int, const char*,
              const char*, ...) {}
void dropLogTV(void*, spa_log_level, const spa_log_topic*, const char*, int, const char*,
               const char*, va_list) {}
// Leaves every topic on the log's level (none), so callers skip formatting altogether.
void keepTopicLevel(void*, spa_log_topic*) {}

const spa_log_methods kDroppingMethods = {
    .version = SPA_VERSION_LOG_METHODS,
    .log = dropLog,
    .logv = dropLogV,
    .logt = dropLogT,
    .logtv = dropLogTV,
    .topic_init = keepTopicLevel,
};

spa_log droppingLog = {
    .iface =
        SPA_INTERFACE_INIT(SPA_TYPE_INTERFACE_Log, SPA_VERSION_LOG, &kDroppingMethods, nullptr),
    .level = SPA_LOG_LEVEL_NONE,
};

}  // namespace

void initialiseLibrary() {
  static std::once_flag initialised;
  std::call_once(initialised, [] {
    pw_log_set(&droppingLog);
    pw_init(nullptr, nullptr);
    pw_log_set_level(SPA_LOG_LEVEL_NONE);
  });
}

}  // namespace sac::pw
