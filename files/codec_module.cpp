// SPDX-License-Identifier: MIT
// Where Qt's codecs and the newer formats' codecs come from: linked into
// the window, the tests and the bench; rasterfx-cli, the C++ library and
// the Python module, which do not link them, load them on first use from
// beside themselves or from where they are installed.
#include "files/codec_module.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <initializer_list>
#include <string>

#include "files/av_codecs.h"
#include "files/reasons.h"

namespace rfx {

extern "C" __attribute__((weak)) const QtCodecs* rfx_qt_codecs();
extern "C" __attribute__((weak)) const AvCodecs* rfx_av_codecs();

const QtCodecs* LinkedQtCodecs() { return rfx_qt_codecs ? rfx_qt_codecs() : nullptr; }

namespace {

std::atomic<bool> quietWarnings{false};
std::atomic<const QtCodecs*> loadedCodecs{nullptr};
// SetCodecsFolder's folder, ending in '/'; empty: the program's folders.
std::string libraryFolder;

// A table of codecs, or why there is none.
template <class Table>
struct LoadedCodecs {
  const Table* codecs = nullptr;
  std::string error;
};

// The first of paths that exists, opened, and the table its entry gives.
template <class Table>
LoadedCodecs<Table> OpenCodecsModule(std::initializer_list<std::string> paths,
                                     const char* entryName, const std::string& file) {
  LoadedCodecs<Table> loaded;
  for (const std::string& path : paths) {
    if (::access(path.c_str(), F_OK) != 0) continue;
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
      loaded.error = ::dlerror();
      return loaded;
    }
    using Entry = const Table* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(module, entryName));
    if (!entry) {
      loaded.error = path + " has no codecs";
      return loaded;
    }
    loaded.codecs = entry();
    return loaded;
  }
  loaded.error = file + (libraryFolder.empty() ? " not found beside the program"
                                               : " not found in " + libraryFolder);
  return loaded;
}

// The file of the program or shared object this code is linked into: the
// program's own file when it is the program (whose link map has no name).
std::string OwnFile() {
  Dl_info info;
  link_map* object = nullptr;
  if (::dladdr1(reinterpret_cast<void*>(&OwnFile), &info, reinterpret_cast<void**>(&object),
                RTLD_DL_LINKMAP) != 0 &&
      object && object->l_name && *object->l_name) {
    if (char* real = ::realpath(object->l_name, nullptr)) {
      std::string file = real;
      std::free(real);
      return file;
    }
  }
  std::string self(PATH_MAX, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", self.data(), self.size());
  if (n <= 0 || static_cast<std::size_t>(n) >= self.size()) return {};
  self.resize(static_cast<std::size_t>(n));
  return self;
}

// The module beside the program or library this code is in (in its build
// folder), or where it is installed relative to it, and the table its entry
// gives. Only these places are tried (or the folder a caller set), whatever
// the environment says.
template <class Table>
LoadedCodecs<Table> LoadCodecsModule(const std::string& file, const char* entryName) {
  LoadedCodecs<Table> loaded;
  if (!libraryFolder.empty())
    return OpenCodecsModule<Table>({libraryFolder + file}, entryName, file);
  const std::string self = OwnFile();
  if (self.empty()) {
    loaded.error = "cannot find the program's folder";
    return loaded;
  }
  const std::string folder = self.substr(0, self.find_last_of('/') + 1);
  // Beside it (a build folder); from a program in bin/, a library in lib/
  // and the Python module, where they are installed.
  return OpenCodecsModule<Table>(
      {folder + file, folder + RFX_CODECS_FROM_BINDIR "/" + file, folder + "rasterfx/" + file
#ifdef RFX_CODECS_FROM_MODULE_DIR
       ,
       folder + RFX_CODECS_FROM_MODULE_DIR "/" + file
#endif
      },
      entryName, file);
}

}  // namespace

void SetCodecsFolder(const std::string& folder) {
  libraryFolder = folder.empty() || folder.back() == '/' ? folder : folder + "/";
}

const QtCodecs* GetQtCodecs(std::string* why) {
  if (const QtCodecs* linked = LinkedQtCodecs()) return linked;
  static const LoadedCodecs<QtCodecs> loaded = [] {
    LoadedCodecs<QtCodecs> result = LoadCodecsModule<QtCodecs>(kQtCodecsModule, "rfx_qt_codecs");
    if (result.codecs && quietWarnings) result.codecs->quietWarnings();
    loadedCodecs = result.codecs;
    return result;
  }();
  if (!loaded.codecs) SetWhy(why, "cannot load Qt's image codecs: " + loaded.error);
  return loaded.codecs;
}

const AvCodecs* GetAvCodecs(std::string* why) {
  if (rfx_av_codecs) return rfx_av_codecs();
  static const LoadedCodecs<AvCodecs> loaded =
      LoadCodecsModule<AvCodecs>(kAvCodecsModule, "rfx_av_codecs");
  if (!loaded.codecs) SetWhy(why, "cannot load the HEIF, AVIF and JPEG XL codecs: " + loaded.error);
  return loaded.codecs;
}

namespace {
std::atomic<ChattyCodecHook> chattyCodecHook{nullptr};
}  // namespace

void SetChattyCodecHook(ChattyCodecHook hook) { chattyCodecHook = hook; }

ChattyCodecScope::ChattyCodecScope() : hook_(chattyCodecHook) {
  if (hook_) hook_(true);
}

ChattyCodecScope::~ChattyCodecScope() {
  if (hook_) hook_(false);
}

void QuietQtWarnings() {
  quietWarnings = true;
  if (const QtCodecs* linked = LinkedQtCodecs()) linked->quietWarnings();
  if (const QtCodecs* loaded = loadedCodecs) loaded->quietWarnings();
}

}  // namespace rfx
