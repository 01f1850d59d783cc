// The host's services, as groups of bridge commands.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "core/bridge.h"

namespace velarix {

struct Service {
  std::string name;
  std::vector<std::pair<std::string, Bridge::Handler>> commands;
};

Service dialog_service();   // open_dialog
Service file_service();     // read_file
Service process_service();  // restart

void install_service(Bridge& bridge, const Service& service);

}  // namespace velarix
