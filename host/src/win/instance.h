// One running program per user and session: the first start holds a named mutex and
// answers on a named pipe; a later start hands its request over through the pipe and
// ends. Only the same user can open the pipe, and a start talks only to a pipe that
// user owns.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/result.h"
#include "serve/handover.h"

namespace velarix::win {

struct InstanceNames {
  std::wstring user_sid;  // "S-1-5-21-..."
  std::wstring mutex;     // Local\velarix-<sid>
  std::wstring pipe;      // \\.\pipe\velarix-<sid>-<session>
};
Result<InstanceNames> instance_names();

// The first start's claim; released when destroyed (or when the process ends).
class InstanceLock {
 public:
  // Nothing while another process holds it.
  static std::optional<InstanceLock> try_acquire(const InstanceNames& names);
  InstanceLock(InstanceLock&& other) noexcept : mutex_(other.mutex_) { other.mutex_ = nullptr; }
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;
  ~InstanceLock();

 private:
  explicit InstanceLock(HANDLE mutex) : mutex_(mutex) {}
  HANDLE mutex_;
};

enum class Asked {
  Answered,     // the running program replied
  NoneRunning,  // no pipe: nobody to ask
  Failed,       // a pipe, but no usable answer (or not our user's)
};
struct AskResult {
  Asked outcome;
  serve::HandoverReply reply;
  std::string why;  // of a failure
};
AskResult ask_running(const InstanceNames& names, const serve::HandoverRequest& request);

// Answers later starts on the pipe, one at a time, on a thread of its own.
class HandoverServer {
 public:
  using Handler = std::function<serve::HandoverReply(const serve::HandoverRequest&)>;
  HandoverServer(const InstanceNames& names, Handler handler);
  ~HandoverServer();
  // Creates the pipe (the first instance of its name) and starts answering.
  Result<void> start();
  void stop();

 private:
  void serve();

  InstanceNames names_;
  Handler handler_;
  HANDLE pipe_ = INVALID_HANDLE_VALUE;
  HANDLE stop_ = nullptr;
  std::thread thread_;
};

}  // namespace velarix::win
