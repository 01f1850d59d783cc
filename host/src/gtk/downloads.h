// Files the page hands the user (a document's attachments, <a download>) are saved
// only where the person chooses in the system's save dialog; closing it saves nothing.
#pragma once

#include <webkit2/webkit2.h>

namespace velarix::gtk {

// Every download of `context` asks first, over `parent`.
void ask_before_downloads(WebKitWebContext* context, GtkWindow* parent);

}  // namespace velarix::gtk
