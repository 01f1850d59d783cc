/*
 * Settles which start becomes the running program and carries one request and one reply between
 * two processes over a message-mode pipe. The mutex and pipe names are built from the user's SID,
 * so starts of one user in one session meet at the same names. ask_running connects, checks who
 * owns the other end, then writes once and reads once. HandoverServer's thread loops over connect,
 * read, handler, write and disconnect on a single pipe instance. Reads and writes are overlapped,
 * so they can time out, and stop_ can interrupt the server's.
 */
#include "win/instance.h"

// clang-format off
#include <windows.h>
#include <sddl.h>
// clang-format on

#include <memory>
#include <vector>

#include "win/text.h"

namespace velarix::win {

using serve::HandoverReply;
using serve::HandoverRequest;
using serve::kMaxHandoverBytes;

namespace {

constexpr DWORD kIoWaitMs = 10'000;
constexpr DWORD kBusyWaitMs = 2'000;

struct LocalFreer {
  void operator()(void* p) const { ::LocalFree(p); }
};

struct CloseHandleOnExit {
  HANDLE h;
  ~CloseHandleOnExit() {
    if (h != nullptr && h != INVALID_HANDLE_VALUE) ::CloseHandle(h);
  }
};

// The current user's SID: its text, and the binary form for comparisons.
struct UserSid {
  std::wstring text;
  std::vector<unsigned char> bytes;
};

Result<UserSid> user_of_token(HANDLE token) {
  // The first query has no buffer and only reports the size needed; a size still 0 means that
  // query itself failed.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    return Error{error_text(::GetLastError())};
  }
  PSID sid = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
  wchar_t* text = nullptr;
  if (!::ConvertSidToStringSidW(sid, &text)) return Error{error_text(::GetLastError())};
  std::unique_ptr<wchar_t, LocalFreer> owned(text);
  const auto* first = static_cast<const unsigned char*>(sid);
  // `sid` points into `buffer` and `text` is freed on return, so both forms are copied out here.
  return UserSid{text, std::vector<unsigned char>(first, first + ::GetLengthSid(sid))};
}

Result<UserSid> user_of_process(HANDLE process) {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(process, TOKEN_QUERY, &token)) return Error{error_text(::GetLastError())};
  CloseHandleOnExit closer{token};
  return user_of_token(token);
}

Result<UserSid> current_user() {
  return user_of_process(::GetCurrentProcess());
}

// Waits for an overlapped operation on `h`; cancels it after `ms`, or when `stop` is set.
bool finish_io(HANDLE h, OVERLAPPED& io, DWORD& moved, DWORD ms, HANDLE stop = nullptr) {
  HANDLE waits[2] = {io.hEvent, stop};
  // A null handle would make the whole wait fail, so `stop` is counted only when given.
  const DWORD n = stop != nullptr ? 2 : 1;
  const DWORD woke = ::WaitForMultipleObjects(n, waits, FALSE, ms);
  // Timeout, stop and a failed wait all end here. The system may still be using `io` and the
  // caller's buffer, so the cancelled operation is waited for (TRUE) before they go out of scope.
  // A transfer that finished together with `stop` still counts, as the lower index wins.
  if (woke != WAIT_OBJECT_0) {
    ::CancelIoEx(h, &io);
    ::GetOverlappedResult(h, &io, &moved, TRUE);
    return false;
  }
  return ::GetOverlappedResult(h, &io, &moved, FALSE) != 0;
}

bool write_message(HANDLE h, const std::string& bytes, HANDLE stop = nullptr) {
  OVERLAPPED io{};
  io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandleOnExit closer{io.hEvent};
  DWORD moved = 0;
  // The write may complete at once or stay pending; finish_io collects the byte count either way.
  if (!::WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), nullptr, &io) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    return false;
  }
  return finish_io(h, io, moved, kIoWaitMs, stop) && moved == bytes.size();
}

std::optional<std::string> read_message(HANDLE h, HANDLE stop = nullptr) {
  // One byte of room past the limit: a message of kMaxHandoverBytes + 1 still comes back whole for
  // the decoder to judge, and anything longer fails the read.
  std::string buffer(kMaxHandoverBytes + 1, '\0');
  OVERLAPPED io{};
  io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandleOnExit closer{io.hEvent};
  DWORD moved = 0;
  if (!::ReadFile(h, buffer.data(), static_cast<DWORD>(buffer.size()), nullptr, &io) &&
      ::GetLastError() != ERROR_IO_PENDING) {
    return std::nullopt;  // ERROR_MORE_DATA included: longer than any message
  }
  // An overlong message that arrives while the read is pending fails here rather than above.
  if (!finish_io(h, io, moved, kIoWaitMs, stop)) return std::nullopt;
  buffer.resize(moved);
  return buffer;
}

// Whether the other end of `pipe` is a program of this user: anyone may create a pipe
// of any name first, and a start must not hand a path to someone else's program.
bool served_by(HANDLE pipe, const std::vector<unsigned char>& user) {
  ULONG pid = 0;
  if (!::GetNamedPipeServerProcessId(pipe, &pid)) return false;
  HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return false;
  CloseHandleOnExit closer{process};
  Result<UserSid> server = user_of_process(process);
  return server && server.value().bytes == user;
}

}  // namespace

Result<InstanceNames> instance_names() {
  VELARIX_TRY(UserSid user, current_user());
  DWORD session = 0;
  ::ProcessIdToSessionId(::GetCurrentProcessId(), &session);
  InstanceNames names;
  names.user_sid = user.text;
  // "Local\" already keeps the mutex within one session; pipe names have no such scope, so the
  // pipe carries the session number itself.
  names.mutex = L"Local\\velarix-" + user.text;
  names.pipe = L"\\\\.\\pipe\\velarix-" + user.text + L"-" + std::to_wstring(session);
  return names;
}

std::optional<InstanceLock> InstanceLock::try_acquire(const InstanceNames& names) {
  // This also opens a mutex that already exists, so success here claims nothing; the zero-length
  // wait below decides who holds it.
  HANDLE mutex = ::CreateMutexW(nullptr, FALSE, names.mutex.c_str());
  if (mutex == nullptr) return std::nullopt;
  const DWORD got = ::WaitForSingleObject(mutex, 0);
  // An abandoned mutex is ours too: its holder ended without letting go.
  if (got == WAIT_OBJECT_0 || got == WAIT_ABANDONED) return InstanceLock(mutex);
  ::CloseHandle(mutex);
  return std::nullopt;
}

// A mutex belongs to the thread that took it, so the lock has to be destroyed on the thread that
// called try_acquire. A moved-from lock holds null and releases nothing.
InstanceLock::~InstanceLock() {
  if (mutex_ != nullptr) {
    ::ReleaseMutex(mutex_);
    ::CloseHandle(mutex_);
  }
}

AskResult ask_running(const InstanceNames& names, const HandoverRequest& request) {
  auto failed = [](std::string why) { return AskResult{Asked::Failed, {}, std::move(why)}; };
  Result<UserSid> user = current_user();
  if (!user) return failed(user.error().message);
  HANDLE pipe = INVALID_HANDLE_VALUE;
  // The server has one pipe instance, so a second asker finds it busy. Another start may grab it
  // between the wait and the next open, hence up to five tries of at most 2 s waiting each.
  for (int attempt = 0; attempt < 5; ++attempt) {
    // Identification only: the program answering may learn who asks, never act as them.
    pipe = ::CreateFileW(
        names.pipe.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
        FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
    if (pipe != INVALID_HANDLE_VALUE) break;
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND) return {Asked::NoneRunning, {}, {}};
    if (error != ERROR_PIPE_BUSY) return failed(error_text(error));
    ::WaitNamedPipeW(names.pipe.c_str(), kBusyWaitMs);
  }
  if (pipe == INVALID_HANDLE_VALUE) return failed("the pipe stayed busy");
  CloseHandleOnExit closer{pipe};
  // A client's end opens in byte mode; message mode makes one read return exactly one message.
  DWORD mode = PIPE_READMODE_MESSAGE;
  if (!::SetNamedPipeHandleState(pipe, &mode, nullptr, nullptr)) {
    return failed(error_text(::GetLastError()));
  }
  // Has to stay ahead of the write, since the request may carry a path.
  if (!served_by(pipe, user.value().bytes)) return failed("the pipe is not this user's");
  if (!write_message(pipe, serve::encode(request))) return failed("no request sent");
  std::optional<std::string> answer = read_message(pipe);
  if (!answer) return failed("no answer");
  std::optional<HandoverReply> reply = serve::decode_reply(*answer);
  if (!reply) return failed("an answer that makes no sense");
  return {Asked::Answered, std::move(*reply), {}};
}

HandoverServer::HandoverServer(const InstanceNames& names, Handler handler)
    : names_(names), handler_(std::move(handler)) {}

HandoverServer::~HandoverServer() {
  stop();
}

Result<void> HandoverServer::start() {
  // Only this user, and nobody over the network.
  const std::wstring sddl = L"D:P(A;;GA;;;" + names_.user_sid + L")";
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return Error{error_text(::GetLastError())};
  }
  std::unique_ptr<void, LocalFreer> owned(descriptor);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
  // Creation fails if a pipe of this name already exists, so two servers can't share it. The limit
  // of 1 instance is what makes further askers see ERROR_PIPE_BUSY.
  pipe_ = ::CreateNamedPipeW(
      names_.pipe.c_str(),
      PIPE_ACCESS_DUPLEX | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
      PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1,
      static_cast<DWORD>(kMaxHandoverBytes), static_cast<DWORD>(kMaxHandoverBytes), 0, &attributes);
  if (pipe_ == INVALID_HANDLE_VALUE) return Error{error_text(::GetLastError())};
  // Manual reset: once set it stays set, so every later wait in the thread sees it.
  stop_ = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  thread_ = std::thread([this] { serve(); });
  return {};
}

void HandoverServer::serve() {
  OVERLAPPED io{};
  io.hEvent = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
  CloseHandleOnExit closer{io.hEvent};
  for (;;) {
    ::ResetEvent(io.hEvent);
    bool connected = ::ConnectNamedPipe(pipe_, &io) != 0;
    if (!connected) {
      const DWORD error = ::GetLastError();
      // The client connected before this call, which is a success although reported as an error.
      if (error == ERROR_PIPE_CONNECTED) {
        connected = true;
      } else if (error == ERROR_IO_PENDING) {
        HANDLE waits[2] = {io.hEvent, stop_};
        if (::WaitForMultipleObjects(2, waits, FALSE, INFINITE) != WAIT_OBJECT_0) {
          ::CancelIoEx(pipe_, &io);
          DWORD ignored = 0;
          ::GetOverlappedResult(pipe_, &io, &ignored, TRUE);
          return;
        }
        DWORD ignored = 0;
        connected = ::GetOverlappedResult(pipe_, &io, &ignored, FALSE) != 0;
      }
    }
    // A client may connect just as stop_ is set, and the wait above then reports the client, so
    // stop_ is looked at again.
    if (::WaitForSingleObject(stop_, 0) == WAIT_OBJECT_0) return;
    if (connected) {
      std::optional<std::string> message = read_message(pipe_, stop_);
      std::optional<HandoverRequest> request =
          message ? serve::decode_request(*message) : std::nullopt;
      if (request) {
        // The handler runs on this thread, so the next asker waits until it returns. The flush
        // lets the client read the reply first, because disconnecting discards unread bytes.
        write_message(pipe_, serve::encode(handler_(*request)), stop_);
        ::FlushFileBuffers(pipe_);
      }
    }
    ::DisconnectNamedPipe(pipe_);
  }
}

// The thread uses both handles, so it is signalled and joined before they are closed. Resetting
// them makes a second call, such as the destructor's, do nothing.
void HandoverServer::stop() {
  if (stop_ != nullptr) ::SetEvent(stop_);
  if (thread_.joinable()) thread_.join();
  if (pipe_ != INVALID_HANDLE_VALUE) {
    ::CloseHandle(pipe_);
    pipe_ = INVALID_HANDLE_VALUE;
  }
  if (stop_ != nullptr) {
    ::CloseHandle(stop_);
    stop_ = nullptr;
  }
}

}  // namespace velarix::win
