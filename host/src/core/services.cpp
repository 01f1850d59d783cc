/*
 * Answers the page's requests to pick a file, read it and restart the program, as handlers grouped
 * into services that install_service adds to a bridge. Each handler checks its arguments first and
 * then settles the request id through the bridge. A path picked in open_dialog is permitted on the
 * bridge, and read_file opens its path through that same bridge and answers with a URL for the
 * content.
 */
#include "core/services.h"

#include <optional>

namespace velarix {

using nlohmann::json;

namespace {

// Accepts only the listed keys; returns the first stray key.
std::optional<std::string> stray_key(const json& args,
                                     std::initializer_list<std::string_view> allowed) {
  // Null has no items and passes, so a command without arguments may send nothing.
  for (const auto& [name, value] : args.items()) {
    bool known = false;
    for (std::string_view a : allowed) known = known || name == a;
    if (!known) return name;
  }
  return std::nullopt;
}

void open_dialog(Bridge& bridge, std::uint64_t id, const json& args) {
  if (auto k = stray_key(args, {"multiple", "directory"})) {
    return bridge.reject(id, "unexpected argument: " + *k);
  }
  // Either flag may be sent as false; true is refused as unsupported instead of being ignored.
  for (const char* flag : {"multiple", "directory"}) {
    auto it = args.find(flag);
    if (it == args.end()) continue;
    if (!it->is_boolean()) return bridge.reject(id, std::string("invalid argument: ") + flag);
    if (it->get<bool>()) return bridge.reject(id, std::string("unsupported option: ") + flag);
  }
  if (bridge.dialog_open) return bridge.reject(id, "dialog already open");
  bridge.dialog_open = true;
  bridge.host().show_open_dialog([&bridge, id](std::optional<std::string> path) {
    bridge.dialog_open = false;
    if (!path || path->empty()) return bridge.resolve(id, nullptr);
    // Permitted before the answer goes out, so a read_file sent in reply to it comes after the
    // permission.
    bridge.permit_read(*path);
    bridge.resolve(id, *path);
  });
}

void read_file(Bridge& bridge, std::uint64_t id, const json& args) {
  if (auto k = stray_key(args, {"path"})) return bridge.reject(id, "unexpected argument: " + *k);
  auto it = args.find("path");
  if (it == args.end() || !it->is_string()) return bridge.reject(id, "invalid argument: path");
  const std::string& path = it->get_ref<const std::string&>();
  // C file calls end a path at its first NUL, so "/a", NUL, "b" would name "/a".
  if (path.empty() || path.find('\0') != std::string::npos || !is_absolute_path(path)) {
    return bridge.reject(id, "invalid argument: path must be absolute");
  }
  // Opened now, so a missing, unreadable or swapped file fails the command itself.
  Result<std::unique_ptr<OpenedFile>> file = bridge.open_granted(path);
  if (!file) return bridge.reject(id, file.error().message);
  // The size travels with the answer so the page can refuse a file before any byte moves.
  const std::uint64_t size = file.value()->size();
  // The file is moved away in this expression, which is why its size was read beforehand.
  bridge.resolve(id, json{{"url", bridge.issue_read_url(std::move(file.value()))}, {"size", size}});
}

void restart(Bridge& bridge, std::uint64_t id, const json& args) {
  if (auto k = stray_key(args, {})) return bridge.reject(id, "unexpected argument: " + *k);
  Result<void> r = bridge.host().restart();
  // Even a successful return is answered with a rejection, because coming back here means this
  // process still runs.
  bridge.reject(id, r ? "restart failed" : r.error().message);
}

}  // namespace

Service dialog_service() {
  return {"dialog", {{"open_dialog", open_dialog}}};
}
Service file_service() {
  return {"fs", {{"read_file", read_file}}};
}
Service process_service() {
  return {"process", {{"restart", restart}}};
}

void install_service(Bridge& bridge, const Service& service) {
  for (const auto& [name, handler] : service.commands) bridge.add_command(name, handler);
}

}  // namespace velarix
