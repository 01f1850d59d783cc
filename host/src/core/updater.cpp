#include "core/updater.h"
#include "core/ascii.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "core/update_libs.h"
#include "velarix/update_config.h"

namespace velarix::update {

using nlohmann::json;

namespace {

bool is_ident(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t at = s.find(sep, start);
    parts.push_back(
        s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) return parts;
    start = at + 1;
  }
}

std::optional<std::uint64_t> version_number(std::string_view s) {
  if (!is_digits(s) || s.size() > 6 || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t v = 0;
  for (char c : s) v = v * 10 + static_cast<std::uint64_t>(c - '0');
  if (v > kMaxVersionPart) return std::nullopt;
  return v;
}

}  // namespace

Result<Version> Version::parse(std::string_view text) {
  const Error bad{"update version is not a valid version number"};
  if (text.empty() || text.size() > 64) return bad;
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!is_ident(id)) return bad;
    }
    text = text.substr(0, plus);
  }
  Version v;
  if (std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    for (std::string_view id : split(text.substr(dash + 1), '.')) {
      if (!is_ident(id) || (is_digits(id) && id.size() > 1 && id[0] == '0')) return bad;
      v.pre.emplace_back(id);
    }
    text = text.substr(0, dash);
  }
  std::vector<std::string_view> core = split(text, '.');
  if (core.size() != 3) return bad;
  auto major = version_number(core[0]), minor = version_number(core[1]),
       patch = version_number(core[2]);
  if (!major || !minor || !patch) return bad;
  v.major = *major;
  v.minor = *minor;
  v.patch = *patch;
  return v;
}

int compare(const Version& a, const Version& b) {
  auto three_way = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
  if (int c = three_way(a.major, b.major)) return c;
  if (int c = three_way(a.minor, b.minor)) return c;
  if (int c = three_way(a.patch, b.patch)) return c;
  // A release outranks its pre-releases.
  if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
  for (std::size_t i = 0; i < a.pre.size() && i < b.pre.size(); ++i) {
    const std::string &x = a.pre[i], &y = b.pre[i];
    bool xn = is_digits(x), yn = is_digits(y);
    if (xn && yn) {
      // No leading zeros, so the longer number is the larger.
      if (int c = three_way(x.size(), y.size())) return c;
      if (int c = three_way(x.compare(y), 0)) return c;
    } else if (xn != yn) {
      return xn ? -1 : 1;
    } else if (int c = three_way(x.compare(y), 0)) {
      return c;
    }
  }
  return three_way(a.pre.size(), b.pre.size());
}

bool is_https_link(std::string_view link) {
  if (link.size() > kMaxLinkBytes || !link.starts_with("https://") || link.size() == 8)
    return false;
  for (unsigned char c : link) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

namespace {

// Deepest bracket nesting outside strings; stops counting past `limit`.
int nesting_depth(std::string_view text, int limit) {
  int depth = 0, deepest = 0;
  bool in_string = false, escaped = false;
  for (char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '{' || c == '[') {
      deepest = std::max(deepest, ++depth);
      if (deepest > limit) return deepest;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return deepest;
}

const std::string* string_field(const json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text, std::string_view target) {
  if (text.size() > kMaxManifestBytes) return Error{"update manifest is too large"};
  if (nesting_depth(text, kMaxManifestDepth) > kMaxManifestDepth) {
    return Error{"update manifest is nested too deeply"};
  }
  json doc = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (doc.is_discarded()) return Error{"update manifest is not valid JSON"};
  if (!doc.is_object()) return Error{"update manifest is not a JSON object"};

  Manifest m;
  const std::string* version = string_field(doc, "version");
  if (version == nullptr) return Error{"update manifest has no version"};
  if (!Version::parse(*version))
    return Error{"update manifest version is not a valid version number"};
  m.version = *version;
  if (doc.contains("notes")) {
    const std::string* notes = string_field(doc, "notes");
    if (notes == nullptr || notes->size() > kMaxNotesBytes) {
      return Error{"update manifest notes are invalid"};
    }
    m.notes = *notes;
  }
  if (doc.contains("pub_date")) {
    const std::string* date = string_field(doc, "pub_date");
    if (date == nullptr || date->size() > 64) return Error{"update manifest date is invalid"};
    m.pub_date = *date;
  }
  auto platforms = doc.find("platforms");
  if (platforms == doc.end()) return m;
  if (!platforms->is_object()) return Error{"update manifest platforms are invalid"};
  auto entry = platforms->find(std::string(target));
  if (entry == platforms->end()) return m;
  if (!entry->is_object())
    return Error{"update manifest entry for " + std::string(target) + " is invalid"};
  const std::string* link = string_field(*entry, "url");
  if (link == nullptr || !is_https_link(*link)) {
    return Error{"update download address must be https; refused"};
  }
  const std::string* sig = string_field(*entry, "signature");
  if (sig == nullptr || sig->size() > kMaxSignatureBytes || !parse_signature(*sig)) {
    return Error{"update signature is unreadable"};
  }
  m.artifact = Artifact{*link, *sig};
  return m;
}

// --- minisign ---

namespace {

std::optional<std::string> base64_decode(std::string_view text, std::size_t max_out) {
  Result<const Libraries*> libs = libraries();
  if (!libs) return std::nullopt;
  std::string out(max_out, '\0');
  std::size_t len = 0;
  const char* end = nullptr;
  if ((*libs)->sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(),
                                 text.data(), text.size(), nullptr, &len, &end,
                                 sodium_base64_VARIANT_ORIGINAL) != 0) {
    return std::nullopt;
  }
  if (end != text.data() + text.size()) return std::nullopt;
  out.resize(len);
  return out;
}

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines = split(text, '\n');
  for (auto& l : lines) {
    if (l.ends_with('\r')) l.remove_suffix(1);
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

Result<PublicKey> key_from_line(std::string_view line) {
  std::optional<std::string> raw = base64_decode(trim(line), 64);
  if (!raw || raw->size() != 42) return Error{"update public key is malformed"};
  if (raw->compare(0, 2, "Ed") != 0) return Error{"update public key uses an unknown algorithm"};
  PublicKey key;
  std::memcpy(key.key_id.data(), raw->data() + 2, 8);
  std::memcpy(key.key.data(), raw->data() + 10, 32);
  return key;
}

}  // namespace

Result<PublicKey> parse_public_key(std::string_view encoded) {
  encoded = trim(encoded);
  if (encoded.empty()) return Error{"update public key is not configured"};
  if (encoded.size() == 56) return key_from_line(encoded);
  if (encoded.size() > 1024) return Error{"update public key is malformed"};
  std::optional<std::string> file = base64_decode(encoded, 1024);
  if (!file) return Error{"update public key is malformed"};
  std::vector<std::string_view> lines = lines_of(*file);
  if (lines.size() != 2 || !lines[0].starts_with("untrusted comment:")) {
    return Error{"update public key is malformed"};
  }
  return key_from_line(lines[1]);
}

Result<Signature> parse_signature(std::string_view text) {
  const Error bad{"update signature is unreadable"};
  if (text.size() > kMaxSignatureBytes) return bad;
  std::string decoded;
  if (!text.starts_with("untrusted comment:")) {
    std::optional<std::string> d = base64_decode(trim(text), kMaxSignatureBytes);
    if (!d || !d->starts_with("untrusted comment:")) return bad;
    decoded = std::move(*d);
    text = decoded;
  }
  std::vector<std::string_view> lines = lines_of(text);
  constexpr std::string_view kTrusted = "trusted comment: ";
  if (lines.size() != 4 || !lines[2].starts_with(kTrusted)) return bad;
  std::optional<std::string> sig = base64_decode(trim(lines[1]), 128);
  std::optional<std::string> global = base64_decode(trim(lines[3]), 128);
  if (!sig || sig->size() != 74 || !global || global->size() != 64) return bad;
  Signature s;
  if (sig->compare(0, 2, "ED") == 0)
    s.prehashed = true;
  else if (sig->compare(0, 2, "Ed") != 0)
    return bad;
  std::memcpy(s.key_id.data(), sig->data() + 2, 8);
  std::memcpy(s.sig.data(), sig->data() + 10, 64);
  s.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  std::memcpy(s.global_sig.data(), global->data(), 64);
  return s;
}

namespace {

const Error kBadSignature{"update signature does not match the file; update refused"};

// The trusted comment is signed together with the signature.
bool comment_signed(const Libraries& libs, const PublicKey& key, const Signature& sig) {
  std::string global(reinterpret_cast<const char*>(sig.sig.data()), sig.sig.size());
  global += sig.trusted_comment;
  return libs.crypto_sign_verify_detached(sig.global_sig.data(),
                                          reinterpret_cast<const unsigned char*>(global.data()),
                                          global.size(), key.key.data()) == 0;
}

Result<void> check_signed(const Libraries& libs, const PublicKey& key, const Signature& sig,
                          const unsigned char* message, std::size_t size) {
  if (libs.crypto_sign_verify_detached(sig.sig.data(), message, size, key.key.data()) != 0) {
    return kBadSignature;
  }
  if (!comment_signed(libs, key, sig)) return kBadSignature;
  return {};
}

Result<const Libraries*> same_key(const PublicKey& key, const Signature& sig) {
  Result<const Libraries*> libs = libraries();
  if (!libs) return libs;
  if (sig.key_id != key.key_id) return Error{"update was signed with another key; update refused"};
  return libs;
}

}  // namespace

Result<void> verify_bytes(const PublicKey& key, const Signature& sig, std::string_view bytes) {
  Result<const Libraries*> found = same_key(key, sig);
  if (!found) return found.error();
  const Libraries& libs = **found;
  const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
  if (!sig.prehashed) return check_signed(libs, key, sig, data, bytes.size());
  unsigned char hash[64];
  libs.crypto_generichash(hash, sizeof hash, data, bytes.size(), nullptr, 0);
  return check_signed(libs, key, sig, hash, sizeof hash);
}

Result<void> verify_comment(const PublicKey& key, const Signature& sig) {
  Result<const Libraries*> found = same_key(key, sig);
  if (!found) return found.error();
  if (!comment_signed(**found, key, sig)) {
    return Error{"update signature does not match its signed comment; update refused"};
  }
  return {};
}

Result<ReleaseClaim> parse_release_claim(std::string_view comment) {
  const Error unsigned_release{
      "update is not signed as a release (its signed comment names no product, version, target "
      "and file); update refused"};
  ReleaseClaim claim;
  bool product = false;
  std::string* fields[] = {&claim.version, &claim.target, &claim.file};
  constexpr std::string_view kKeys[] = {"version:", "target:", "file:"};
  std::string words(comment);
  std::replace(words.begin(), words.end(), '\t', ' ');  // minisign's own comments use tabs
  for (std::string_view token : split(words, ' ')) {
    if (token.empty()) continue;
    if (token == "product:velarix") {
      if (product) return unsigned_release;
      product = true;
      continue;
    }
    for (std::size_t i = 0; i < std::size(kKeys); ++i) {
      if (!token.starts_with(kKeys[i])) continue;
      std::string_view value = token.substr(kKeys[i].size());
      if (!fields[i]->empty() || value.empty()) return unsigned_release;
      *fields[i] = std::string(value);
    }
  }
  if (!product || claim.version.empty() || claim.target.empty() || claim.file.empty()) {
    return unsigned_release;
  }
  return claim;
}

std::string file_name_of(std::string_view link) {
  link = link.substr(0, link.find_first_of("?#"));
  std::size_t slash = link.rfind('/');
  return std::string(slash == std::string_view::npos ? link : link.substr(slash + 1));
}

Result<void> check_release_claim(const ReleaseClaim& claim, const Manifest& manifest,
                                 std::string_view target, const Version& current) {
  if (claim.target != target) {
    return Error{"update is signed for " + claim.target + ", not for " + std::string(target) +
                 "; update refused"};
  }
  if (claim.version != manifest.version) {
    return Error{"update manifest announces " + manifest.version + " but the signed release is " +
                 claim.version + "; update refused"};
  }
  Result<Version> signed_version = Version::parse(claim.version);
  if (!signed_version || compare(signed_version.value(), current) <= 0) {
    return Error{"signed release " + claim.version + " is not newer than this one; update refused"};
  }
  std::string file = manifest.artifact ? file_name_of(manifest.artifact->url) : std::string();
  if (claim.file != file) {
    return Error{"update file " + file + " is not the signed " + claim.file + "; update refused"};
  }
  return {};
}

Result<void> verify_stream(const PublicKey& key, const Signature& sig, const ReadNext& next) {
  Result<const Libraries*> found = same_key(key, sig);
  if (!found) return found.error();
  const Libraries& libs = **found;
  crypto_generichash_state state;
  libs.crypto_generichash_init(&state, nullptr, 0, 64);
  std::string whole;  // the legacy form signs the file itself
  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    Result<std::size_t> n = next(buf);
    if (!n) return Error{"cannot read the update file: " + n.error().message};
    if (n.value() == 0) break;
    if (sig.prehashed)
      libs.crypto_generichash_update(&state, buf.data(), n.value());
    else
      whole.append(reinterpret_cast<const char*>(buf.data()), n.value());
  }
  if (!sig.prehashed)
    return check_signed(libs, key, sig, reinterpret_cast<const unsigned char*>(whole.data()),
                        whole.size());
  unsigned char hash[64];
  libs.crypto_generichash_final(&state, hash, sizeof hash);
  return check_signed(libs, key, sig, hash, sizeof hash);
}

// --- network ---

namespace {

struct Sink {
  std::string* memory = nullptr;
  StagedProgram* file = nullptr;
  std::uint64_t cap = 0;
  std::uint64_t written = 0;
  bool over = false;
  std::optional<std::string> write_error;
};

std::size_t on_data(char* data, std::size_t, std::size_t n, void* user) {
  auto* sink = static_cast<Sink*>(user);
  if (sink->written + n > sink->cap) {
    sink->over = true;
    return 0;
  }
  if (sink->memory != nullptr) {
    sink->memory->append(data, n);
  } else if (Result<void> r = sink->file->write({reinterpret_cast<const std::uint8_t*>(data), n});
             !r) {
    sink->write_error = r.error().message;
    return 0;
  }
  sink->written += n;
  return n;
}

Result<void> transfer(const Config& config, const std::string& url, Sink& sink,
                      std::chrono::seconds total) {
  if (!is_https_link(url)) return Error{"update address must be https; refused"};
  Result<const Libraries*> found = libraries();
  if (!found) return found.error();
  const Libraries& libs = **found;
  std::unique_ptr<CURL, decltype(libs.curl_easy_cleanup)> curl(libs.curl_easy_init(),
                                                               libs.curl_easy_cleanup);
  if (!curl) return Error{"cannot start a network transfer"};
  CURL* c = curl.get();
  // Named like curl's own functions so that its type-checking macros wrap these calls too.
  const auto curl_easy_setopt = libs.curl_easy_setopt;
  const auto curl_easy_getinfo = libs.curl_easy_getinfo;
  char message[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  // https only, also after redirects; certificates and host names checked.
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(c, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!config.ca_file.empty()) curl_easy_setopt(c, CURLOPT_CAINFO, config.ca_file.c_str());
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(config.connect_timeout.count()));
  curl_easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(total.count()));
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(config.stall_timeout.count()));
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(sink.cap));
  std::string agent = "velarix/" + config.current_version;
  curl_easy_setopt(c, CURLOPT_USERAGENT, agent.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);

  CURLcode code = libs.curl_easy_perform(c);
  long status = 0;
  curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
  if (code == CURLE_OK) {
    if (status != 200) return Error{"HTTP " + std::to_string(status)};
    return {};
  }
  if (status >= 400) return Error{"HTTP " + std::to_string(status)};
  if (sink.over || code == CURLE_FILESIZE_EXCEEDED) {
    return Error{"update file is larger than " + std::to_string(sink.cap) + " bytes; refused"};
  }
  if (sink.write_error) return Error{"cannot write the update file: " + *sink.write_error};
  switch (code) {
    case CURLE_UNSUPPORTED_PROTOCOL:
      return Error{"update server redirected away from https; refused"};
    case CURLE_OPERATION_TIMEDOUT:
      return Error{"update server did not answer in time"};
    case CURLE_TOO_MANY_REDIRECTS:
      return Error{"update server redirected too many times"};
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
      return Error{"update server certificate is not trusted"};
    default:
      return Error{"update server unreachable: " +
                   std::string(message[0] != '\0' ? message : libs.curl_easy_strerror(code))};
  }
}

}  // namespace

Result<std::string> fetch(const Config& config, const std::string& url, std::size_t cap) {
  std::string body;
  Sink sink;
  sink.memory = &body;
  sink.cap = cap;
  if (Result<void> r = transfer(config, url, sink, config.manifest_timeout); !r) return r.error();
  return body;
}

Result<void> Updater::self_updating() const {
  if (config_.package_managed) return Error{std::string(kUpdatedByPackageManager)};
  if (config_.manifest_url.empty() || config_.public_key.empty()) {
    return Error{std::string(kNoUpdateChannel)};
  }
  return {};
}

Result<std::optional<Available>> Updater::check() {
  pending_.reset();
  if (Result<void> r = self_updating(); !r) return r.error();
  if (!is_https_link(config_.manifest_url)) return Error{"update manifest url is not https"};
  if (Result<const Libraries*> libs = libraries(); !libs) return libs.error();
  // An update that could not be verified is not worth offering.
  Result<PublicKey> key = parse_public_key(config_.public_key);
  if (!key) return key.error();
  Result<Version> current = Version::parse(config_.current_version);
  if (!current) return current.error();
  Result<std::string> body = fetch(config_, config_.manifest_url, kMaxManifestBytes);
  if (!body) return body.error();
  Result<Manifest> manifest = parse_manifest(body.value(), config_.target);
  if (!manifest) return manifest.error();
  Result<Version> offered = Version::parse(manifest->version);
  if (!offered) return offered.error();
  if (compare(offered.value(), current.value()) <= 0) return std::optional<Available>{};
  if (!manifest->artifact) return Error{"update manifest offers nothing for " + config_.target};
  // The manifest is not signed; what it announces must be what the release's key signed.
  Result<Signature> sig = parse_signature(manifest->artifact->signature);
  if (!sig) return sig.error();
  if (Result<void> r = verify_comment(key.value(), sig.value()); !r) return r.error();
  Result<ReleaseClaim> claim = parse_release_claim(sig->trusted_comment);
  if (!claim) return claim.error();
  if (Result<void> r = check_release_claim(claim.value(), *manifest, config_.target, *current); !r)
    return r.error();
  pending_ = Available{manifest->version, manifest->notes, manifest->pub_date, *manifest->artifact};
  return pending_;
}

Result<void> Updater::install() {
  if (Result<void> r = self_updating(); !r) return r;
  if (!pending_) return Error{"no update to install; check for updates first"};
  if (Result<const Libraries*> libs = libraries(); !libs) return libs.error();
  const Available update = *pending_;
  Result<PublicKey> key = parse_public_key(config_.public_key);
  if (!key) return key.error();
  Result<Signature> sig = parse_signature(update.artifact.signature);
  if (!sig) return sig.error();
  if (sig->key_id != key->key_id)
    return Error{"update was signed with another key; update refused"};

  std::string program = config_.executable.empty() ? system_.running_program() : config_.executable;
  if (program.empty()) return Error{"cannot find the running program"};
  Result<std::unique_ptr<StagedProgram>> staged = system_.stage(program);
  if (!staged) return staged.error();
  StagedProgram& file = *staged.value();
  Sink sink;
  sink.file = &file;
  sink.cap = config_.max_artifact_bytes;
  if (Result<void> r = transfer(config_, update.artifact.url, sink, config_.download_timeout); !r)
    return r;
  if (sink.written == 0) return Error{"update file is empty; refused"};
  if (Result<void> r = file.flush(); !r)
    return Error{"cannot write the update file: " + r.error().message};
  std::uint64_t offset = 0;
  Result<void> verified = verify_stream(key.value(), sig.value(), [&](std::span<std::uint8_t> out) {
    Result<std::size_t> n = file.read(offset, out);
    if (n) offset += n.value();
    return n;
  });
  if (!verified) return verified;
  if (Result<void> r = file.install(); !r) return r;
  pending_.reset();
  return {};
}

}  // namespace velarix::update

namespace velarix {

namespace {

struct UpdaterState {
  UpdaterState(update::Config config, update::UpdateSystem& system)
      : updater(std::move(config), system) {}
  update::Updater updater;
  // One check or install at a time, in the order the commands arrived.
  std::mutex mutex;
  std::condition_variable turn;
  std::uint64_t next_ticket = 0;
  std::uint64_t serving = 0;
};

bool no_arguments(Bridge& bridge, std::uint64_t id, const nlohmann::json& args) {
  if (!args.is_null() && !(args.is_object() && args.empty())) {
    bridge.reject(id, "unexpected argument");
    return false;
  }
  return true;
}

// Runs `work` off the main loop; its answer is settled back on the main loop.
template <class Work>
void run_task(const std::shared_ptr<UpdaterState>& state, Bridge& bridge, std::uint64_t id,
              Work work) {
  std::uint64_t ticket;
  {
    std::lock_guard lock(state->mutex);
    ticket = state->next_ticket++;
  }
  std::thread([state, &bridge, id, work, ticket] {
    std::unique_lock lock(state->mutex);
    state->turn.wait(lock, [&] { return state->serving == ticket; });
    lock.unlock();
    Result<nlohmann::json> answer = work(state->updater);
    lock.lock();
    ++state->serving;
    state->turn.notify_all();
    lock.unlock();
    bridge.host().post([&bridge, id, answer = std::move(answer)]() mutable {
      if (answer)
        bridge.resolve(id, std::move(answer.value()));
      else
        bridge.reject(id, answer.error().message);
    });
  }).detach();
}

}  // namespace

Service updater_service(update::Config config, update::UpdateSystem& system) {
  auto state = std::make_shared<UpdaterState>(std::move(config), system);
  return {
      "updater",
      {{"update_check",
        [state](Bridge& bridge, std::uint64_t id, const nlohmann::json& args) {
          if (!no_arguments(bridge, id, args)) return;
          run_task(state, bridge, id, [](update::Updater& u) -> Result<nlohmann::json> {
            auto r = u.check();
            if (!r) return r.error();
            if (!r.value()) return nlohmann::json(nullptr);
            const update::Available& a = *r.value();
            return nlohmann::json{{"version", a.version},
                                  {"notes", a.notes},
                                  {"date", a.pub_date},
                                  {"currentVersion", u.config().current_version}};
          });
        }},
       {"update_install", [state](Bridge& bridge, std::uint64_t id, const nlohmann::json& args) {
          if (!no_arguments(bridge, id, args)) return;
          run_task(state, bridge, id, [](update::Updater& u) -> Result<nlohmann::json> {
            if (Result<void> r = u.install(); !r) return r.error();
            return nlohmann::json(nullptr);
          });
        }}}};
}

update::Config built_in_update_config() {
  update::Config c;
  c.manifest_url = kUpdateManifestUrl;
  c.public_key = kUpdatePublicKey;
  c.current_version = kProductVersion;
  c.package_managed = kUpdatesByPackageManager;
  return c;
}

}  // namespace velarix
