// SPDX-License-Identifier: MIT
#include "cli/inputs.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include "files/extension.h"

namespace rfx::cli {
namespace {

namespace fs = std::filesystem;

// The formats the window's requester offers, every one the loader reads.
constexpr std::string_view kExtensions[] = {"bmp", "png",  "jpg",  "jpeg", "tif",  "tiff",
                                            "gif", "webp", "heic", "heif", "avif", "jxl",
                                            "tga", "ico",  "cur",  "wmf",  "emf"};

// Device and inode together tell a folder however its path is spelled: "out" and "./out" compare
// equal.
struct Identity {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// stat follows links, so a link has the identity of its target. None when the path cannot be
// looked up, as when it does not exist.
std::optional<Identity> IdentityOf(const fs::path& path) {
  struct stat info;
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return Identity{info.st_dev, info.st_ino};
}

bool Hidden(const fs::path& path) { return path.filename().string().starts_with('.'); }

// The name's result keeps its folders when they lead nowhere above here.
fs::path KeptFolders(const std::string& name) {
  // Works on the text alone, without the disk: "a/../b.png" becomes "b.png". Afterwards a relative
  // path can hold ".." only at its start, so looking at the first part is enough.
  const fs::path path = fs::path(name).lexically_normal();
  // "/p/a.png" and "../p/a.png" both give "a.png", while "p/a.png" stays whole. The test for empty
  // must come before begin() is read.
  if (path.is_absolute() || path.empty() || *path.begin() == "..") return path.filename();
  return path;
}

// Only the last extension goes: "a/b.old.png" gives "a/b.old".
fs::path WithoutExtension(const fs::path& path) { return path.parent_path() / path.stem(); }

// Gathers inputs in the order of the Add calls. A picture reached twice is listed twice. The
// trouble list belongs to the caller and must outlive the collector.
class Collector {
 public:
  // The identity of the skipped folder is taken once, here; an empty skip stands for the current
  // folder.
  Collector(bool recursive, const std::string& skip, std::vector<InputTrouble>* trouble)
      : recursive_(recursive), skip_(IdentityOf(skip.empty() ? "." : skip)), trouble_(trouble) {}

  // A name given or listed; prefix is where a folder's results go.
  void Add(const std::string& name, const fs::path& prefix, const fs::path& file) {
    std::error_code error;
    // This follows links, so a link to a folder is walked when named outright, though not when met
    // inside a walk. A name that cannot be looked up counts as a file and is kept, and no
    // extension is asked of a named file.
    if (fs::is_directory(name, error)) {
      Walk(name, prefix);
    } else {
      inputs_.push_back({name, WithoutExtension(file)});
    }
  }

  std::vector<BatchInput> Take() { return std::move(inputs_); }

 private:
  void Walk(const fs::path& folder, const fs::path& prefix) {
    std::vector<fs::path> files, folders;
    std::error_code error;
    fs::directory_iterator it(folder, error);
    // increment with an error code reports a failure instead of throwing; the loop then ends and
    // the error is handled below.
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
      const fs::path& path = it->path();
      if (Hidden(path)) continue;
      std::error_code ignored;
      // Links to folders are not followed: a walk never comes round again.
      if (it->is_symlink(ignored) ? false : it->is_directory(ignored)) {
        // Only folders met in a walk are compared with skip; one named outright is walked even if
        // it is the same folder.
        if (recursive_ && IdentityOf(path) != skip_) folders.push_back(path);
      } else if (IsPictureName(path.string()) && it->is_regular_file(ignored)) {
        // A link to a regular file is taken here, since is_regular_file looks at the target.
        files.push_back(path);
      }
    }
    // A listing that fails halfway drops what it had gathered from this folder, since nothing is
    // added to inputs_ before this point.
    if (error) {
      trouble_->push_back({folder.string(), error.message()});
      return;
    }
    // The system lists a folder in no set order; sorting makes the order of the batch repeatable.
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const fs::path& file : files)
      inputs_.push_back({file.string(), WithoutExtension(prefix / file.filename())});
    // The prefix grows with the depth: for a folder "in" named outright, "in/a/b.png" gets the
    // name "a/b".
    for (const fs::path& sub : folders) Walk(sub, prefix / sub.filename());
  }

  const bool recursive_;
  const std::optional<Identity> skip_;
  std::vector<InputTrouble>* trouble_;
  std::vector<BatchInput> inputs_;
};

}  // namespace

// Repeats kExtensions as text for messages; a format added to one must be added to the other.
const char* const kPictureExtensions =
    "bmp, png, jpg, jpeg, tif, tiff, gif, webp, heic, heif, avif, jxl, tga, ico, cur, wmf, emf";

bool IsPictureName(std::string_view path) {
  // The comparison is exact, so it relies on ExtensionOf giving lower case without the dot, as the
  // table has it.
  const std::string extension = ExtensionOf(path);
  return std::find(std::begin(kExtensions), std::end(kExtensions), extension) !=
         std::end(kExtensions);
}

std::optional<std::vector<std::string>> ReadNameList(const std::string& path, bool nul,
                                                     std::string* why) {
  const int fd = path == "-" ? 0 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    *why = std::strerror(errno);
    return std::nullopt;
  }
  std::string text;
  char buffer[1 << 16];
  ssize_t n = 0;
  // A read stopped by a signal is tried again. At the end n is 0 for the end of the input and
  // negative for a failure.
  while ((n = ::read(fd, buffer, sizeof buffer)) != 0) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  // Saved before close, which may change errno.
  const int error = errno;
  if (fd != 0) ::close(fd);
  if (n < 0) {
    *why = std::strerror(error);
    return std::nullopt;
  }
  std::vector<std::string> names;
  const char end = nul ? '\0' : '\n';
  // "a\n\nb" gives "a" and "b": the empty name between the two ends is passed over, and the last
  // name needs no end of its own.
  for (std::size_t start = 0; start < text.size();) {
    std::size_t stop = text.find(end, start);
    if (stop == std::string::npos) stop = text.size();
    if (stop > start) names.push_back(text.substr(start, stop - start));
    start = stop + 1;
  }
  return names;
}

std::vector<BatchInput> CollectInputs(const std::vector<std::string>& names,
                                      const std::vector<std::string>& listed, bool recursive,
                                      const std::string& skip, std::vector<InputTrouble>* trouble) {
  Collector collector(recursive, skip, trouble);
  for (const std::string& name : names) collector.Add(name, {}, fs::path(name).filename());
  for (const std::string& name : listed) {
    // A listed folder passes its kept path on as the prefix: "trip/day" gives "trip/day/x" for its
    // x.png, where the same folder named outright gives just "x".
    const fs::path kept = KeptFolders(name);
    collector.Add(name, kept, kept);
  }
  return collector.Take();
}

}  // namespace rfx::cli
