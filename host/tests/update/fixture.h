// Keys, signatures and files made at run time by Debian's minisign, an
// implementation independent of ours.
#pragma once

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace velarix::update::testing {

inline std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spill(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

inline std::string base64(const std::string& bytes) {
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

// Exit status of a command run by the shell; arguments are our own temp paths.
inline int sh(const std::string& command) {
  int r = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
}

// A successor's bytes: an ELF start and `filler` more.
inline std::string new_program(std::size_t filler) {
  return std::string("\x7f") + "ELF new program " + std::string(filler, 'n');
}

// The program at `path` still holds "old program" and nothing was left beside it.
inline void expect_untouched(const std::string& path) {
  EXPECT_EQ(slurp(path), "old program");
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& e :
       std::filesystem::directory_iterator(std::filesystem::path(path).parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

struct TempDir {
  std::string path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "velarix-update-XXXXXX").string();
    path = ::mkdtemp(t.data());
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::string operator/(const std::string& name) const { return path + "/" + name; }
};

struct KeyPair {
  std::string public_file, secret_file;
  std::string encoded;  // the compiled-in form: base64 of the public key file
};

inline KeyPair make_keys(const TempDir& dir, const std::string& name) {
  KeyPair k{dir / (name + ".pub"), dir / (name + ".key"), {}};
  if (sh("minisign -G -W -p '" + k.public_file + "' -s '" + k.secret_file + "'") != 0) return k;
  k.encoded = base64(slurp(k.public_file));
  return k;
}

// The trusted comment scripts/release writes.
inline std::string release_comment(const std::string& version,
                                   const std::string& target = "linux-x86_64",
                                   const std::string& file = "velarix") {
  return "product:velarix version:" + version + " target:" + target + " file:" + file;
}

// The .minisig text for `file`; empty when minisign failed.
inline std::string sign(const KeyPair& key, const std::string& file, bool legacy,
                        const std::string& comment = "velarix test") {
  std::string sig = file + ".minisig";
  std::filesystem::remove(sig);
  if (sh(std::string("minisign -S") + (legacy ? " -l" : "") + " -s '" + key.secret_file + "' -m '" +
         file + "' -x '" + sig + "' -t '" + comment + "'") != 0) {
    return {};
  }
  return slurp(sig);
}

}  // namespace velarix::update::testing
