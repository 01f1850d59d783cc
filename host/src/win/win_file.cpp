/*
 * Opens files for reading after checking that they are plain disk files inside the folder their
 * path names. A path is made absolute and screened by name, then opened, and the remaining checks
 * are made on the open handle, so they speak of the very file that will be read. Handle closes it
 * on every early return; on success ownership passes to a WinFile, which closes it in its
 * destructor. WinFileOpener puts the same steps behind UTF-8 paths.
 */
#include "win/win_file.h"

#include <string_view>
#include <vector>

#include "win/text.h"

namespace velarix::win {

WinFile::~WinFile() {
  ::CloseHandle(handle_);
}

// Reads on from the handle's current position. One call gives at most 1 GiB and may give less than
// asked; for a non-empty span, 0 means the end of the file.
Result<std::size_t> WinFile::read(std::span<std::uint8_t> out) {
  DWORD got = 0;
  const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
  if (!::ReadFile(handle_, out.data(), want, &got, nullptr)) {
    return Error{error_text(::GetLastError())};
  }
  return static_cast<std::size_t>(got);
}

namespace {

constexpr const char* kFolder = "this is a folder, not a file";
constexpr const char* kDevice = "this is a device, not a file on a disk";
constexpr const char* kLeavesFolder = "a link takes this name out of its folder";

// Owns one handle and closes it when the scope ends. Copying is barred because two owners would
// close the same handle twice.
class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() {
    if (ok()) ::CloseHandle(h_);
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  // Win32 calls report failure with either value, CreateFileW with INVALID_HANDLE_VALUE and others
  // with null, so both count as no handle.
  bool ok() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  HANDLE get() const { return h_; }
  HANDLE release() {
    HANDLE h = h_;
    // Leaves the destructor nothing to close, since the caller now owns the handle.
    h_ = INVALID_HANDLE_VALUE;
    return h;
  }

 private:
  HANDLE h_;
};

Error last_error() {
  return Error{error_text(::GetLastError())};
}

bool starts_with_ci(std::wstring_view s, std::wstring_view prefix) {
  // The size test comes first because the comparison reads prefix.size() characters from s.
  return s.size() >= prefix.size() &&
         ::CompareStringOrdinal(s.data(), static_cast<int>(prefix.size()), prefix.data(),
                                static_cast<int>(prefix.size()), TRUE) == CSTR_EQUAL;
}

bool equal_ci(std::wstring_view a, std::wstring_view b) {
  return ::CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// "\\.\X", "\\?\GLOBALROOT\...", "\\?\Volume{...}": the namespaces of devices. The long
// forms of ordinary paths ("\\?\C:\...", "\\?\UNC\...") are files like any other.
bool in_device_namespace(std::wstring_view full) {
  // Expects the output of full_path, which turns a bare device name such as NUL into "\\.\NUL".
  if (starts_with_ci(full, L"\\\\.\\")) return true;
  if (!starts_with_ci(full, L"\\\\?\\")) return false;
  std::wstring_view rest = full.substr(4);
  // For "\\?\C:\a.txt" the rest is "C:\a.txt": a colon and then a backslash mark an ordinary drive
  // path.
  const bool drive = rest.size() >= 3 && rest[1] == L':' && rest[2] == L'\\';
  return !drive && !starts_with_ci(rest, L"UNC\\");
}

Result<std::wstring> full_path(const std::wstring& path) {
  // Asked with no buffer, the call returns the size including the terminating null; when it fills
  // the buffer, it returns the length without it. A second result as large as the buffer therefore
  // means the path did not fit.
  DWORD n = ::GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (n == 0) return last_error();
  std::wstring out(n, L'\0');
  n = ::GetFullPathNameW(path.c_str(), n, out.data(), nullptr);
  if (n == 0 || n >= out.size()) return last_error();
  out.resize(n);
  return out;
}

// The path of the open file with links resolved, in the "\\?\" form. Sizes are counted as in
// full_path.
Result<std::wstring> final_path(HANDLE h) {
  DWORD n = ::GetFinalPathNameByHandleW(h, nullptr, 0, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0) return last_error();
  std::wstring out(n, L'\0');
  n = ::GetFinalPathNameByHandleW(h, out.data(), n, FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (n == 0 || n >= out.size()) return last_error();
  out.resize(n);
  return out;
}

// Cuts before the last separator, so "C:\a.txt" gives "C:" without its backslash; real_folder_of
// and the folder comparison both allow for that.
std::wstring_view parent_of(std::wstring_view path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring_view::npos ? std::wstring_view() : path.substr(0, cut);
}

// "\\?\C:\" and "\\?\C:" name one folder.
std::wstring_view without_separator(std::wstring_view path) {
  while (!path.empty() && (path.back() == L'\\' || path.back() == L'/')) path.remove_suffix(1);
  return path;
}

// Where the folder that `full` names really is, links followed.
Result<std::wstring> real_folder_of(const std::wstring& full) {
  std::wstring folder(parent_of(full));
  // "C:" alone names the drive's working directory, "C:\" its root.
  if (folder.size() == 2 && folder[1] == L':') folder += L'\\';
  // Opening a folder requires FILE_FLAG_BACKUP_SEMANTICS. Reparse points are followed here, so the
  // handle stands for the link's target.
  Handle dir(::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!dir.ok()) return last_error();
  return final_path(dir.get());
}

}  // namespace

std::wstring last_segment(const std::wstring& path) {
  const std::size_t cut = path.find_last_of(L"\\/");
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

Result<std::unique_ptr<OpenedFile>> open_plain_file(const std::wstring& path) {
  // c_str() would end at an embedded null, and the system would then open a shorter name than the
  // one given.
  if (path.empty() || path.find(L'\0') != std::wstring::npos) return Error{"no file named"};
  VELARIX_TRY(std::wstring full, full_path(path));
  if (in_device_namespace(full)) return Error{kDevice};
  const DWORD attributes = ::GetFileAttributesW(full.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return last_error();
  // Answered before opening, because CreateFileW without backup semantics fails on a folder with a
  // bare access error.
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return Error{kFolder};

  // Sharing read, write and delete lets other programs go on using, renaming or deleting the file
  // while it is open here.
  Handle file(::CreateFileW(
      full.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file.ok()) return last_error();
  if (::GetFileType(file.get()) != FILE_TYPE_DISK) return Error{kDevice};
  BY_HANDLE_FILE_INFORMATION info;
  if (!::GetFileInformationByHandle(file.get(), &info)) return last_error();
  // Asked again of the handle, since the name may have come to mean something else after the first
  // look.
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return Error{kFolder};

  // The file as opened must sit in the folder its path names, both with every link
  // followed: a link that stays in the folder is harmless, one that leaves is not.
  VELARIX_TRY(std::wstring real_file, final_path(file.get()));
  VELARIX_TRY(std::wstring real_folder, real_folder_of(full));
  // For "C:\a.txt" the file's parent is "\\?\C:" and the real folder "\\?\C:\"; dropping the
  // separators makes them equal. Case is ignored, as Windows file names usually do.
  if (!equal_ci(without_separator(parent_of(real_file)), without_separator(real_folder))) {
    return Error{kLeavesFolder};
  }

  // Size and index arrive as two 32-bit halves: a high half of 1 and a low half of 0 make 4 GiB.
  // The size is the one at opening time and does not follow later growth.
  const std::uint64_t size =
      (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  const FileId id{info.dwVolumeSerialNumber,
                  (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
  return std::unique_ptr<OpenedFile>(std::make_unique<WinFile>(file.release(), size, id));
}

Result<std::unique_ptr<OpenedFile>> WinFileOpener::open(const std::string& path) {
  return open_plain_file(to_wide(path));
}

// Opens the file under the same rules just to read its id; the handle is closed on return.
Result<FileId> WinFileOpener::identify(const std::string& path) {
  VELARIX_TRY(std::unique_ptr<OpenedFile> file, open_plain_file(to_wide(path)));
  return file->id();
}

}  // namespace velarix::win
