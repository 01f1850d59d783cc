// Command bridge between the document and the host: protocol, capability
// check, read permissions and one-time read URLs. Platform parts go through
// BridgeHost, which each backend implements.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/file.h"
#include "core/result.h"

namespace velarix {

// Which commands each window may call.
struct Grants {
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> by_window;

  bool allows(std::string_view window, std::string_view command) const;
  static Grants defaults();
};

struct Reply {
  std::uint64_t id;
  bool ok;
  nlohmann::json value;  // resolved value, or the error text when !ok
};

class BridgeHost {
 public:
  virtual ~BridgeHost() = default;
  // Delivers an answer to the document of the window `main`.
  virtual void settle(const Reply& reply) = 0;
  virtual void emit(std::string_view event, const nlohmann::json& payload) = 0;
  // Single file, no directories; nothing when cancelled.
  virtual void show_open_dialog(std::function<void(std::optional<std::string>)> done) = 0;
  // Returns only on failure.
  virtual Result<void> restart() = 0;
  // Hands a checked web or mail URL to the desktop's default handler, never through a shell.
  virtual Result<void> open_uri(const std::string& /*uri*/) { return Error{"not supported"}; }
  virtual FileOpener& files() = 0;
  // Runs `task` on the thread that owns the bridge (the main loop); callable from any
  // thread. Hosts that use the updater must override it.
  virtual void post(std::function<void()> task) { task(); }
};

// Where a message came from, as the backend knows it.
struct Origin {
  std::string_view window_label;
  std::string_view uri;  // current URI of that window's document
};

enum class Disposition {
  Ignored,     // no usable id or not from our document: nothing is answered
  Refused,     // answered with a rejection
  Dispatched,  // handed to the command's handler
};

class Bridge {
 public:
  using Handler = std::function<void(Bridge&, std::uint64_t id, const nlohmann::json& args)>;

  static constexpr std::size_t kMaxMessageBytes = 64 * 1024;
  static constexpr std::size_t kMaxPendingReads = 16;
  static constexpr std::uint64_t kMaxId = (std::uint64_t{1} << 53) - 1;  // exact in JS

  Bridge(Grants grants, BridgeHost& host);

  void add_command(std::string name, Handler handler);
  bool has_command(std::string_view name) const;

  // The script injected at document start; it carries a per-run key that only
  // the top frame's bridge object holds.
  const std::string& script() const { return script_; }
  const std::string& key() const { return key_; }

  Disposition on_message(const Origin& origin, std::string_view text);
  // Native drop: every path becomes readable and the document gets all of them.
  void deliver_drop(const std::vector<std::string>& paths);

  void resolve(std::uint64_t id, nlohmann::json value);
  void reject(std::uint64_t id, std::string message);

  // Binds `path` to the file it names now (links followed). A later grant of
  // the same path replaces the binding.
  void permit_read(const std::string& path);
  bool may_read(std::string_view path) const { return readable_.contains(path); }
  // Opens a granted path. Fails with the system's error text when the path no
  // longer names the file it named when granted (re-pointed link, replaced file).
  Result<std::unique_ptr<OpenedFile>> open_granted(const std::string& path);

  // Returns the one-time URL that streams `file`.
  std::string issue_read_url(std::unique_ptr<OpenedFile> file);
  // Hands over the file behind a token once; nothing on any later call.
  std::unique_ptr<OpenedFile> take_read(std::string_view token);

  BridgeHost& host() { return host_; }
  bool dialog_open = false;

 private:
  Grants grants_;
  BridgeHost& host_;
  std::string key_;
  std::string script_;
  std::map<std::string, Handler, std::less<>> commands_;
  // Granted path -> the file it named then, or why it named none.
  std::map<std::string, Result<FileId>, std::less<>> readable_;
  std::map<std::string, std::unique_ptr<OpenedFile>, std::less<>> reads_;
  std::deque<std::string> read_order_;
};

// Absolute on either platform: "/x", "C:\x", "C:/x", "\\server\share".
bool is_absolute_path(std::string_view path);

}  // namespace velarix
