// Web-process extension loaded by velarix-test-host only (its own extensions folder;
// the shipped program's folder never holds it). It gives the page one function for
// memory benches, which the engine offers no page-side way to do:
//   __velarixTestMemory()  a full, synchronous collection of the page's heap, then a
//                          JSON text {heapSize, heapCapacity, extraMemorySize,
//                          objectCount, rssKB} (bytes; rssKB is this web process's
//                          resident set after the collection, once the allocators
//                          have handed their free pages back)
//   __velarixTestRelease() what the engine does under critical memory pressure
//                          (caches of resources, decoded images, fonts and compiled
//                          code emptied, then a collection), the allocators' free
//                          pages handed back, then the same JSON text
#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <malloc.h>

#include <cstdio>
#include <cstring>
#include <string>

// Exported by JavaScriptCore for debugging tools; not in its public headers.
extern "C" {
JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef ctx);
JS_EXPORT JSObjectRef JSGetMemoryUsageStatistics(JSContextRef ctx);
void pas_scavenger_run_synchronously_now(void);
}

// The engine's memory-pressure handler, exported by its support library; its web
// process installs the handler that empties the caches.
namespace WTF {
enum class Critical : bool { No, Yes };
enum class Synchronous : bool { No, Yes };
class MemoryPressureHandler {
 public:
  static MemoryPressureHandler& singleton();
  void releaseMemory(Critical, Synchronous);
};
}  // namespace WTF

namespace {

long resident_kb() {
  FILE* status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return -1;
  char line[256];
  long kb = -1;
  while (std::fgets(line, sizeof line, status) != nullptr) {
    if (std::strncmp(line, "VmRSS:", 6) == 0) {
      kb = std::strtol(line + 6, nullptr, 10);
      break;
    }
  }
  std::fclose(status);
  return kb;
}

double statistic(JSContextRef ctx, JSObjectRef stats, const char* name) {
  JSStringRef key = JSStringCreateWithUTF8CString(name);
  JSValueRef value = JSObjectGetProperty(ctx, stats, key, nullptr);
  JSStringRelease(key);
  return value != nullptr ? JSValueToNumber(ctx, value, nullptr) : -1;
}

// The heap's statistics, then the resident set once the allocators handed back their free pages.
char* measure(JSContextRef ctx) {
  JSObjectRef stats = JSGetMemoryUsageStatistics(ctx);
  pas_scavenger_run_synchronously_now();
  malloc_trim(0);
  std::string json = "{";
  for (const char* name : {"heapSize", "heapCapacity", "extraMemorySize", "objectCount"}) {
    json += std::string("\"") + name +
            "\":" + std::to_string(static_cast<long long>(statistic(ctx, stats, name))) + ",";
  }
  json += "\"rssKB\":" + std::to_string(resident_kb()) + "}";
  return g_strdup(json.c_str());
}

char* memory_function(gpointer global_context) {
  auto ctx = static_cast<JSGlobalContextRef>(global_context);
  JSSynchronousGarbageCollectForDebugging(ctx);
  return measure(ctx);
}

char* release_function(gpointer global_context) {
  auto ctx = static_cast<JSGlobalContextRef>(global_context);
  WTF::MemoryPressureHandler::singleton().releaseMemory(WTF::Critical::Yes, WTF::Synchronous::Yes);
  JSSynchronousGarbageCollectForDebugging(ctx);
  return measure(ctx);
}

void define(JSCContext* context, const char* name, GCallback callback, gpointer data) {
  JSCValue* function =
      jsc_value_new_function(context, name, callback, data, nullptr, G_TYPE_STRING, 0, G_TYPE_NONE);
  jsc_context_set_value(context, name, function);
  g_object_unref(function);
}

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage*, WebKitFrame* frame,
                              gpointer) {
  if (!webkit_frame_is_main_frame(frame)) return;
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  JSGlobalContextRef global_context = webkit_frame_get_javascript_global_context(frame);
  G_GNUC_END_IGNORE_DEPRECATIONS
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  define(context, "__velarixTestMemory", G_CALLBACK(memory_function), global_context);
  define(context, "__velarixTestRelease", G_CALLBACK(release_function), global_context);
  g_object_unref(context);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension*) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(on_window_object_cleared), nullptr);
}
