#include "pipewire/connection.hpp"

#include <spa/utils/dict.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "pipewire/pid_text.hpp"
#include "pipewire/graph.hpp"
#include "pipewire/library_init.hpp"
#include "pipewire/loop_lock.hpp"

namespace sac::pw {
namespace {

constexpr const char* kGrantedAccess = "unrestricted";

bool isRefusal(int error) {
  return error == EACCES || error == EPERM;
}

std::string describeErrno(int error) {
  return std::strerror(error);
}

std::int64_t nanoseconds(std::chrono::seconds bound) {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(bound).count();
}

bool earlier(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

}  // namespace

bool accessAwaitsGrant(const char* access) {
  return access != nullptr && std::strcmp(access, kGrantedAccess) != 0;
}

Connection::Connection() {
  initialiseLibrary();

  loop_ = pw_thread_loop_new("sac-pipewire", nullptr);
  if (loop_ == nullptr) {
    failure_ = "Could not create the PipeWire control loop: " + describeErrno(errno);
    return;
  }
  if (pw_thread_loop_start(loop_) < 0) {
    failure_ = "Could not start the PipeWire control loop.";
    return;
  }
  LoopLock lock(loop_);
  // The client-rt configuration loads the real-time module, which gives the stream's data
  // thread a real-time priority like any player's. The default client configuration does not:
  // our thread then ran as an ordinary one, lost whole stretches of audio on a busy machine, and
  // being late it held up every other application's sound.
  context_ = pw_context_new(pw_thread_loop_get_loop(loop_),
                            pw_properties_new(PW_KEY_CONFIG_NAME, "client-rt.conf", nullptr), 0);
  if (context_ == nullptr) {
    failure_ = "Could not create a PipeWire context: " + describeErrno(errno);
    return;
  }
  core_ = pw_context_connect(context_, nullptr, 0);
  if (core_ == nullptr) {
    const int error = errno;
    refused_ = isRefusal(error);
    // PipeWire folds "no socket" into EHOSTDOWN.
    failure_ = (error == EHOSTDOWN ? std::string("No PipeWire daemon is running")
                                   : "Could not connect to PipeWire") +
               " (" + describeErrno(error) + ").";
    return;
  }
  static const pw_core_events coreEvents = [] {
    pw_core_events events{};
    events.version = PW_VERSION_CORE_EVENTS;
    events.info = &Connection::onCoreInfo;
    events.done = &Connection::onCoreDone;
    events.error = &Connection::onCoreError;
    return events;
  }();
  pw_core_add_listener(core_, &coreListener_, &coreEvents, this);
  // The daemon describes our own client to us, access rules and kernel PID included, even while
  // those rules still hold us back.
  static const pw_client_events ownClientEvents = [] {
    pw_client_events events{};
    events.version = PW_VERSION_CLIENT_EVENTS;
    events.info = &Connection::onOwnClientInfo;
    return events;
  }();
  pw_client_add_listener(pw_core_get_client(core_), &ownClientListener_, &ownClientEvents, this);
  graph_ = std::make_unique<Graph>(core_);
  awaitFirstAnswer();
}

Connection::~Connection() {
  if (loop_ != nullptr) pw_thread_loop_stop(loop_);
  graph_.reset();
  if (core_ != nullptr) {
    spa_hook_remove(&ownClientListener_);
    spa_hook_remove(&coreListener_);
    pw_core_disconnect(core_);
  }
  if (context_ != nullptr) pw_context_destroy(context_);
  if (loop_ != nullptr) pw_thread_loop_destroy(loop_);
}

void Connection::awaitFirstAnswer() {
  pendingAnswered_ = false;
  pendingSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
  timespec answerDeadline{};
  pw_thread_loop_get_time(loop_, &answerDeadline, nanoseconds(kAnswerBound));
  std::optional<timespec> grantDeadline;
  while (!pendingAnswered_ && !failure_) {
    // Counted from when the daemon told us it holds us back.
    if (!grantDeadline && accessAwaitsGrant(access_ ? access_->c_str() : nullptr)) {
      pw_thread_loop_get_time(loop_, &grantDeadline.emplace(), nanoseconds(kGrantBound));
    }
    timespec deadline =
        grantDeadline && earlier(*grantDeadline, answerDeadline) ? *grantDeadline : answerDeadline;
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) break;
  }
  if (pendingAnswered_ || failure_) return;
  if (grantDeadline) {
    refused_ = true;
    failure_ =
        "PipeWire holds this client back under its access rules (pipewire.access = " + *access_ +
        ") and nothing granted it access within " + std::to_string(kGrantBound.count()) +
        " seconds.";
  } else if (heardFromDaemon_) {
    failure_ = "PipeWire accepted this client but did not answer its first request within " +
               std::to_string(kAnswerBound.count()) + " seconds.";
  } else {
    failure_ = "PipeWire did not answer within " + std::to_string(kAnswerBound.count()) +
               " seconds: its socket took the connection, but the daemon sent nothing back (it "
               "may be stopped or hung).";
  }
}

bool Connection::roundTrip() {
  if (core_ == nullptr || failure_) return false;
  pendingAnswered_ = false;
  pendingSeq_ = pw_core_sync(core_, PW_ID_CORE, 0);
  timespec deadline{};
  pw_thread_loop_get_time(loop_, &deadline, nanoseconds(kAnswerBound));
  while (!pendingAnswered_ && !failure_) {
    if (pw_thread_loop_timed_wait_full(loop_, &deadline) == -ETIMEDOUT) break;
  }
  return pendingAnswered_ && !failure_;
}

void Connection::setFailureListener(std::function<void(const std::string&)> listener) {
  failureListener_ = std::move(listener);
}

void Connection::onCoreInfo(void* data, const pw_core_info*) {
  auto* self = static_cast<Connection*>(data);
  self->heardFromDaemon_ = true;
}

void Connection::onCoreDone(void* data, uint32_t id, int seq) {
  auto* self = static_cast<Connection*>(data);
  if (id != PW_ID_CORE || seq != self->pendingSeq_) return;
  self->pendingAnswered_ = true;
  pw_thread_loop_signal(self->loop_, false);
}

void Connection::onCoreError(void* data, uint32_t id, int, int res, const char* message) {
  auto* self = static_cast<Connection*>(data);
  // Errors about other objects (a link whose port just went, say) concern only that object.
  if (id != PW_ID_CORE) return;
  const std::string detail = message != nullptr ? message : describeErrno(-res);
  if (isRefusal(-res)) {
    self->refused_ = true;
    self->fail("PipeWire refused access: " + detail);
  } else if (res == -EPIPE) {
    self->fail("The connection to PipeWire was lost: " + detail);
  }
}

void Connection::onOwnClientInfo(void* data, const pw_client_info* info) {
  auto* self = static_cast<Connection*>(data);
  if ((info->change_mask & PW_CLIENT_CHANGE_MASK_PROPS) == 0 || info->props == nullptr) return;
  self->heardFromDaemon_ = true;
  if (const char* access = spa_dict_lookup(info->props, PW_KEY_ACCESS)) self->access_ = access;
  if (const std::optional<pid_t> pid = parsePid(spa_dict_lookup(info->props, PW_KEY_SEC_PID))) {
    self->ownSecurityPid_ = pid;
  }
  // The first-answer wait counts the grant from here.
  pw_thread_loop_signal(self->loop_, false);
}

void Connection::fail(std::string description) {
  if (failure_) return;
  failure_ = std::move(description);
  pw_thread_loop_signal(loop_, false);
  if (failureListener_) failureListener_(*failure_);
}

}  // namespace sac::pw
