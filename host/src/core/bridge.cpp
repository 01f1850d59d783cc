/*
 * Takes the messages a window's page posts, checks them and runs the command they name if the
 * window is granted it. A handler answers through resolve or reject, which settle the request
 * under its id, so commands must be added before messages for them arrive. File access goes in
 * steps: permit_read ties a path to the file it names at that time, open_granted opens it only
 * while it is still that file, issue_read_url parks an open file under a random token, and
 * take_read hands it out once.
 */
#include "core/bridge.h"

#include <cerrno>
#include <cstring>

#include "core/bridge_script.h"
#include "core/http.h"
#include "core/random.h"
#include "core/window_config.h"

namespace velarix {

using nlohmann::json;

// A window with no entry is allowed nothing, and command names must match exactly.
bool Grants::allows(std::string_view window, std::string_view command) const {
  auto it = by_window.find(window);
  return it != by_window.end() && it->second.contains(command);
}

// Only the main window gets an entry, so with these grants on_message ignores a message from any
// other label.
Grants Grants::defaults() {
  Grants g;
  g.by_window[std::string(kMainWindow.label)] = {"open_dialog",   "read_file",    "restart",
                                                 "open_external", "update_check", "update_install"};
  return g;
}

// Judges the text alone and takes the Unix, network share and drive forms on every platform.
// "C:\a" and "C:/a" pass, while "C:a" fails, being relative to the drive's current directory.
bool is_absolute_path(std::string_view path) {
  if (path.starts_with("/")) return true;
  if (path.starts_with("\\\\")) return true;
  return path.size() >= 3 &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z')) &&
         path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// script_ is built from key_, so the class must declare key_ first: members are initialized in the
// order of declaration, not of this list.
Bridge::Bridge(Grants grants, BridgeHost& host)
    : grants_(std::move(grants)), host_(host), key_(random_token()), script_(bridge_script(key_)) {}

// Adding a name again replaces its handler.
void Bridge::add_command(std::string name, Handler handler) {
  commands_[std::move(name)] = std::move(handler);
}

bool Bridge::has_command(std::string_view name) const {
  return commands_.contains(name);
}

namespace {

// The slash after the origin is required, as a longer host name could otherwise begin with the
// same characters.
bool on_app_origin(std::string_view uri) {
  std::string_view origin = kAppOrigin;
  return uri.starts_with(origin) && uri.size() > origin.size() && uri[origin.size()] == '/';
}

}  // namespace

// Until the id and key have been checked, a bad message is Ignored, with no answer. After that
// every failure is Refused and rejected under its id, so the caller is not left waiting. The size
// is checked before parsing, which keeps an oversized text from being parsed at all.
Disposition Bridge::on_message(const Origin& origin, std::string_view text) {
  if (!grants_.by_window.contains(origin.window_label)) return Disposition::Ignored;
  if (!on_app_origin(origin.uri)) return Disposition::Ignored;
  if (text.size() > kMaxMessageBytes) return Disposition::Ignored;

  // Text that is not JSON yields a discarded value instead of an exception, and that is not an
  // object either.
  json msg = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!msg.is_object()) return Disposition::Ignored;
  auto id_it = msg.find("id");
  if (id_it == msg.end() || !id_it->is_number_unsigned()) return Disposition::Ignored;
  std::uint64_t id = id_it->get<std::uint64_t>();
  if (id == 0 || id > kMaxId) return Disposition::Ignored;
  // Only the top frame's bridge object knows the key; anything else could be
  // a frame posting on its own, so it gets no answer at all.
  auto key_it = msg.find("key");
  if (key_it == msg.end() || !key_it->is_string() ||
      key_it->get_ref<const std::string&>() != key_) {
    return Disposition::Ignored;
  }

  for (const auto& [name, value] : msg.items()) {
    if (name != "id" && name != "cmd" && name != "args" && name != "key") {
      reject(id, "malformed message");
      return Disposition::Refused;
    }
  }
  auto cmd_it = msg.find("cmd");
  if (cmd_it == msg.end() || !cmd_it->is_string()) {
    reject(id, "malformed message");
    return Disposition::Refused;
  }
  const std::string& cmd = cmd_it->get_ref<const std::string&>();
  // A message without args gives the handler an empty object, so handlers can count on an object.
  json args = json::object();
  if (auto a = msg.find("args"); a != msg.end()) {
    if (!a->is_object()) {
      reject(id, "malformed message");
      return Disposition::Refused;
    }
    args = *a;
  }

  auto handler = commands_.find(cmd);
  if (handler == commands_.end()) {
    reject(id, "unknown command: " + cmd);
    return Disposition::Refused;
  }
  if (!grants_.allows(origin.window_label, cmd)) {
    reject(id, "command not permitted: " + cmd);
    return Disposition::Refused;
  }
  // Dispatched says only that the handler was called; success or failure reaches the page through
  // the id.
  handler->second(*this, id, args);
  return Disposition::Dispatched;
}

// Unfit paths are left out one by one, and no event is sent if none remain. Each path is permitted
// before the event goes out, so the page can ask for it as soon as it hears of the drop.
void Bridge::deliver_drop(const std::vector<std::string>& paths) {
  json list = json::array();
  for (const std::string& p : paths) {
    if (p.empty() || !is_absolute_path(p) || p.find('\0') != std::string::npos) continue;
    permit_read(p);
    list.push_back(p);
  }
  if (list.empty()) return;
  host_.emit("file-drop", json{{"paths", std::move(list)}});
}

void Bridge::resolve(std::uint64_t id, json value) {
  host_.settle({id, true, std::move(value)});
}

void Bridge::reject(std::uint64_t id, std::string message) {
  host_.settle({id, false, json(std::move(message))});
}

// Permitting a path again replaces the earlier identity with that of the file there now. A failed
// lookup is stored as well, and open_granted returns its error.
void Bridge::permit_read(const std::string& path) {
  readable_.insert_or_assign(path, host_.files().identify(path));
}

// The identity is taken from the file already opened, not looked up again by name, so a swap of
// the name between check and opening cannot go unnoticed.
Result<std::unique_ptr<OpenedFile>> Bridge::open_granted(const std::string& path) {
  auto grant = readable_.find(path);
  if (grant == readable_.end()) return Error{"path not permitted"};
  if (!grant->second) return grant->second.error();
  Result<std::unique_ptr<OpenedFile>> file = host_.files().open(path);
  if (!file) return file;
  // The name now leads elsewhere: the granted file is gone from it.
  if (file.value()->id() != grant->second.value()) return Error{std::strerror(ENOENT)};
  return file;
}

// reads_ and read_order_ must hold the same tokens. Making room before the insert keeps at most
// kMaxPendingReads files waiting, and a URL whose file was pushed out finds nothing in take_read.
std::string Bridge::issue_read_url(std::unique_ptr<OpenedFile> file) {
  // Unfetched reads hold open files; the oldest go first.
  while (read_order_.size() >= kMaxPendingReads) {
    reads_.erase(read_order_.front());
    read_order_.pop_front();
  }
  std::string token = random_token();
  reads_[token] = std::move(file);
  read_order_.push_back(token);
  return std::string(kAppOrigin) + std::string(kReadPrefix) + token;
}

std::unique_ptr<OpenedFile> Bridge::take_read(std::string_view token) {
  auto it = reads_.find(token);
  if (it == reads_.end()) return nullptr;
  std::unique_ptr<OpenedFile> file = std::move(it->second);
  reads_.erase(it);
  // A token left in the queue would still count towards the limit and push out waiting reads too
  // early.
  std::erase(read_order_, token);
  return file;
}

}  // namespace velarix
