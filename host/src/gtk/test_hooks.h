// Test-only behaviour, compiled into velarix-test-host and nowhere else.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <string>
#include <vector>

namespace velarix::gtk {

using DropFn = std::function<void(const std::vector<std::string>&)>;

// Called once, when the document first finished loading.
void on_document_loaded(WebKitWebView* view, DropFn drop);

}  // namespace velarix::gtk
