// velarix.exe [FILE]: the document served on 127.0.0.1 to the user's own browser, which
// it opens on the landing page (or on FILE, granted to that one page). A second start
// hands over to the running one, which opens one more tab. The program ends once the
// last page has gone for a while, or when the person quits from the page.
//
// velarix-serve.exe [--first-page-ms N] [--silent-ms N] [--after-last-ms N] [FILE] is the
// same program as a console program: it opens no browser but prints the addresses it
// would open ("open URL"), and its waits can be shortened for tests.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/asset_store.h"
#include "core/csp.h"
#include "core/startup.h"
#include "serve/edition.h"
#include "serve/http_server.h"
#include "win/browser.h"
#include "win/instance.h"
#include "win/text.h"
#include "win/win_file.h"

namespace velarix::win {
namespace {

using serve::BrowserEdition;
using serve::HandoverReply;
using serve::HandoverRequest;

#ifdef VELARIX_CONSOLE
constexpr bool kConsole = true;
#else
constexpr bool kConsole = false;
#endif

// How long a start keeps trying to reach the running program or to become it (the
// running one may be ending just then).
constexpr DWORD kStartWaitMs = 10'000;

struct Options {
  std::optional<std::wstring> file;
  serve::PageTimes times;
};

std::optional<Options> parse(const std::vector<std::wstring>& args) {
  Options options;
  std::size_t i = 0;
  if (kConsole) {
    for (; i + 1 < args.size() && args[i].starts_with(L"--"); i += 2) {
      wchar_t* end = nullptr;
      const long long ms = std::wcstoll(args[i + 1].c_str(), &end, 10);
      if (end == args[i + 1].c_str() || *end != L'\0' || ms < 0) return std::nullopt;
      const std::chrono::milliseconds wait{ms};
      if (args[i] == L"--first-page-ms") {
        options.times.first_page = wait;
      } else if (args[i] == L"--silent-ms") {
        options.times.silent = wait;
      } else if (args[i] == L"--after-last-ms") {
        options.times.after_last = wait;
      } else {
        return std::nullopt;
      }
    }
  }
  // A shell opening several files at once starts one program per file; of more
  // arguments the first counts, as of a drop of several files.
  if (i < args.size()) options.file = args[i];
  return options;
}

void say(const std::string& line) {
  if (!kConsole) return;
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

int fail(const std::string& message, int code) {
  if (kConsole) {
    std::fputs(("velarix: " + message + "\n").c_str(), stderr);
  } else {
    ::MessageBoxW(nullptr, to_wide(message).c_str(), L"晴川文阅 — Velarix", MB_OK | MB_ICONERROR);
  }
  return code;
}

// Shows the address in a tab (or, for the console program, prints it).
int show(const std::string& url) {
  say("open " + url);
  if (kConsole) return 0;
  Result<void> opened = open_in_browser(url);
  if (!opened) return fail("无法打开默认浏览器。请在浏览器中打开：\n" + url, 1);
  return 0;
}

std::string utf16_bytes(const std::wstring& s) {
  std::string out;
  out.reserve(s.size() * 2);
  for (wchar_t c : s) {
    out += static_cast<char>(c & 0xff);
    out += static_cast<char>((c >> 8) & 0xff);
  }
  return out;
}

std::wstring from_utf16_bytes(std::string_view bytes) {
  std::wstring out;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    out += static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                (static_cast<unsigned char>(bytes[i + 1]) << 8));
  }
  return out;
}

// A relative name means the folder the start was made in, so it is made absolute
// before it travels to another process.
std::wstring absolute(const std::wstring& path) {
  const DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return path;
  std::wstring out(n, L'\0');
  const DWORD m = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  if (m == 0 || m >= n) return path;
  out.resize(m);
  return out;
}

std::optional<std::string> open_tab(BrowserEdition& edition,
                                    const std::optional<std::wstring>& file) {
  if (!file) return edition.open_landing();
  Result<std::unique_ptr<OpenedFile>> opened = open_plain_file(*file);
  if (!opened) return edition.open_refused(opened.error().message);
  return edition.open_file(std::move(opened.value()), to_utf8(last_segment(*file)));
}

HandoverReply answer(BrowserEdition& edition, const HandoverRequest& request) {
  std::optional<std::wstring> file;
  if (request.with_file) file = from_utf16_bytes(request.path);
  std::optional<std::string> url = open_tab(edition, file);
  if (!url) return {false, "ending"};
  return {true, *url};
}

int serve_here(const Options& options, const std::optional<InstanceNames>& names) {
  const AssetStore& store = AssetStore::compiled();
  Result<Context> context = build_context_on_thread(store, kCspHeader);
  if (!context)
    return fail("the generated context failed during creation: " + context.error().message, 101);

  auto edition = std::make_shared<BrowserEdition>(options.times);
  auto bound = serve::Server::bind_loopback(0, store, kCspHeader, {}, edition);
  if (!bound) return fail("cannot listen on 127.0.0.1: " + bound.error().message, 1);
  std::unique_ptr<serve::Server> server = std::move(bound.value());
  edition->listening_on(server->port());
  std::thread serving([&] { server->run(); });
  say("velarix-serve listening on " + edition->origin() + "/");

  std::unique_ptr<HandoverServer> handover;
  if (names) {
    handover = std::make_unique<HandoverServer>(
        *names, [&](const HandoverRequest& request) { return answer(*edition, request); });
    if (Result<void> started = handover->start(); !started) {
      // Another program holds the name: this one serves its own tab and no other.
      say("no hand-over: " + started.error().message);
      handover.reset();
    }
  }

  int code = 0;
  if (std::optional<std::string> url = open_tab(*edition, options.file)) code = show(*url);
  if (code == 0) edition->wait_until_done();
  if (handover) handover->stop();
  server->stop();
  serving.join();
  return code;
}

int run(const std::vector<std::wstring>& args) {
  std::optional<Options> options = parse(args);
  if (!options) {
    return fail(
        "usage: velarix-serve [--first-page-ms N] [--silent-ms N] [--after-last-ms N] [FILE]", 2);
  }
  if (options->file) options->file = absolute(*options->file);

  Result<InstanceNames> names = instance_names();
  if (!names) return serve_here(*options, std::nullopt);
  HandoverRequest request;
  if (options->file) request = HandoverRequest{true, utf16_bytes(*options->file)};

  const ULONGLONG until = ::GetTickCount64() + kStartWaitMs;
  std::string why;
  do {
    AskResult asked = ask_running(names.value(), request);
    if (asked.outcome == Asked::Failed) why = asked.why;
    if (asked.outcome == Asked::Answered && asked.reply.ok) return show(asked.reply.text);
    if (asked.outcome == Asked::NoneRunning) {
      if (std::optional<InstanceLock> lock = InstanceLock::try_acquire(names.value())) {
        return serve_here(*options, names.value());
      }
    }
    // Starting or ending just now: ask again shortly.
    ::Sleep(50);
  } while (::GetTickCount64() < until);
  // Nobody to hand over to and no claim to be had: serve this one tab alone.
  say("no hand-over: " + (why.empty() ? std::string("another start holds the claim") : why));
  return serve_here(*options, std::nullopt);
}

std::vector<std::wstring> arguments() {
  int argc = 0;
  wchar_t** argv = ::CommandLineToArgvW(::GetCommandLineW(), &argc);
  std::vector<std::wstring> args;
  for (int i = 1; argv != nullptr && i < argc; ++i) args.emplace_back(argv[i]);
  if (argv != nullptr) ::LocalFree(argv);
  return args;
}

}  // namespace
}  // namespace velarix::win

#ifdef VELARIX_CONSOLE
int wmain() {
  return velarix::win::run(velarix::win::arguments());
}
#else
int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  return velarix::win::run(velarix::win::arguments());
}
#endif
