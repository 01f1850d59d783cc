// Test-only behaviour, compiled into velarix-test-host and nowhere else.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/update/config.h"

namespace velarix::gtk {

using DropFn = std::function<void(const std::vector<std::string>&)>;

// Called once, when the document first finished loading.
void on_document_loaded(WebKitWebView* view, DropFn drop);

// The test build loads its own extensions folder: the program's plus a memory probe.
void adjust_web_context(WebKitWebContext* context);

// Start-up timing for bench/host-coldstart: with VELARIX_TEST_TRACE set, the test
// build prints "TRACE: <wall-clock microseconds> <name> [detail]".
bool tracing();
void trace_point(std::string_view name, std::string_view detail = {});

// The test build answers the save dialog itself: with VELARIX_TEST_SAVE_AS set it
// prints "SAVE-AS: <suggested name>" and answers that path (empty: cancelled). Nothing
// when the real dialog is to be shown.
std::optional<std::optional<std::string>> answer_save_dialog(const std::string& suggested);

// The test build points the updater at a loopback server it trusts.
void adjust_update_config(update::Config& config);

}  // namespace velarix::gtk
