/*
 * Parses version numbers in the semantic versioning form and orders them. Version::parse strips
 * build metadata, then the pre-release part, and requires three numbers in what remains. compare
 * relies on the parser having refused leading zeros in numeric identifiers.
 */
#include "core/update/version.h"

#include <optional>

#include "core/ascii.h"

namespace velarix::update {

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

std::optional<std::uint64_t> version_number(std::string_view s) {
  // Six digits at most keep the sum far from overflow. A single "0" is valid, "01" is not.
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
  // Handled before the dash because metadata may contain one, as in "1.0.0+a-b". It is checked but
  // not stored, so it has no influence on the order.
  if (std::size_t plus = text.find('+'); plus != std::string_view::npos) {
    for (std::string_view id : split(text.substr(plus + 1), '.')) {
      if (!is_ident(id)) return bad;
    }
    text = text.substr(0, plus);
  }
  Version v;
  // Only the first dash separates: "1.0.0-rc-1.2" gives the identifiers "rc-1" and "2".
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

// Answers -1, 0 or 1, and the first difference decides.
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
      // A numeric identifier ranks below one with letters, so 1.0.0-1 comes before 1.0.0-alpha.
      return xn ? -1 : 1;
    } else if (int c = three_way(x.compare(y), 0)) {
      return c;
    }
  }
  // When all shared identifiers are equal, the longer list is newer: 1.0.0-alpha comes before
  // 1.0.0-alpha.1.
  return three_way(a.pre.size(), b.pre.size());
}

}  // namespace velarix::update
