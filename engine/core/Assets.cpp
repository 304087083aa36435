/*
 * Finds and reads asset files, either from a folder tree or from one mounted zip archive.
 * LoadAssetText takes a relative name, ResolveAssetPath checks it and joins it to AssetRoot, and
 * ReadFile fetches the bytes. A mounted archive's own path serves as the root, so paths look alike
 * in both cases and EntryOf turns them back into entry names. Archive reads take its lock, but
 * mounting, unmounting and setting the root do not, so those belong where no other thread is
 * reading.
 */
#include "engine/core/Assets.h"

#include "engine/core/Log.h"

#include <zip.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

namespace engine {
namespace fs = std::filesystem;
namespace {

// Empty means not chosen yet; AssetRoot then searches and stores the result here.
fs::path& RootSetting() {
  static fs::path root;
  return root;
}

// The mounted archive; libzip handles are not safe across threads, so every read holds the lock.
struct Archive {
  fs::path path;  // also the asset root while mounted
  zip_t* zip = nullptr;
  // Names accepted on mounting. Reads check this set first, so an entry refused there cannot be
  // opened later.
  std::set<std::string, std::less<>> entries;
  std::mutex lock;
  ~Archive() {
    // Closes without writing; the archive is opened read-only, so there is nothing to save.
    if (zip) zip_discard(zip);
  }
};

std::unique_ptr<Archive>& MountedArchive() {
  static std::unique_ptr<Archive> archive;
  static bool fromEnv = false;
  if (!fromEnv) {
    // Set before the mount because MountAssetArchive calls this function again and would otherwise
    // recurse without end.
    fromEnv = true;
    if (const char* env = std::getenv("PUSHER_ASSET_ARCHIVE"); env && *env) MountAssetArchive(env);
  }
  return archive;
}

// The entry name of `file` inside the mounted archive, or nothing when it lies outside it.
std::optional<std::string> EntryOf(const Archive& a, const fs::path& file) {
  fs::path rel = file.lexically_normal().lexically_relative(a.path.lexically_normal());
  // With the archive at /d/a.zip, /d/a.zip/ui/x.json gives "ui/x.json", while /d/b.json gives
  // "../b.json" and is outside.
  if (rel.empty() || rel == "." || *rel.begin() == "..") return std::nullopt;
  return rel.generic_string();
}

// Takes the first folder that exists. A variable naming a missing folder is passed over, and the
// last resort, "assets" in the working directory, is returned unchecked.
fs::path FindRoot() {
  auto usable = [](const fs::path& p) {
    std::error_code ec;
    return !p.empty() && fs::is_directory(p, ec);
  };
  if (const char* env = std::getenv("PUSHER_ASSET_DIR"); env && usable(env)) return env;
  if (const char* src = std::getenv("PUSHER_SOURCE_DIR"); src && usable(fs::path(src) / "assets"))
    return fs::path(src) / "assets";
#ifdef PUSHER_DEFAULT_SOURCE_DIR
  if (usable(fs::path(PUSHER_DEFAULT_SOURCE_DIR) / "assets"))
    return fs::path(PUSHER_DEFAULT_SOURCE_DIR) / "assets";
#endif
  return fs::path("assets");
}

}  // namespace

// Has no visible effect while an archive is mounted, and an empty path makes AssetRoot search
// again.
void SetAssetRoot(const fs::path& root) {
  RootSetting() = root;
}

// The reference points into the archive or the setting, so copy it if either may change.
const fs::path& AssetRoot() {
  if (const auto& a = MountedArchive()) return a->path;
  if (RootSetting().empty()) RootSetting() = FindRoot();
  return RootSetting();
}

bool MountAssetArchive(const fs::path& file) {
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY, &error);
  if (!zip) {
    zip_error_t e;
    zip_error_init_with_code(&e, error);
    LogError("[Assets] cannot open the asset archive " + file.string() + ": " + zip_error_strerror(&e));
    zip_error_fini(&e);
    return false;
  }
  auto archive = std::make_unique<Archive>();
  archive->path = fs::absolute(file);
  archive->zip = zip;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_GUESS);
    // Directory entries and names that would climb out are not files of the tree.
    if (name && *name && name[std::char_traits<char>::length(name) - 1] != '/' && IsSafeAssetPath(name))
      archive->entries.emplace(name);
  }
  LogInfo("[Assets] reading " + std::to_string(archive->entries.size()) + " files from " + file.string());
  // Replaces an earlier archive only now, so a failed open leaves that one mounted.
  MountedArchive() = std::move(archive);
  return true;
}

bool AssetArchiveMounted() {
  return MountedArchive() != nullptr;
}

void UnmountAssetArchive() {
  MountedArchive().reset();
}

bool PackAssetArchive(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  std::vector<fs::path> files;
  for (auto it = fs::recursive_directory_iterator(folder, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path());
  if (ec) {
    LogError("[Assets] cannot list " + folder.string() + ": " + ec.message());
    return false;
  }
  // Directory order is unspecified; sorting gives the same entry order each time.
  std::sort(files.begin(), files.end());
  int error = 0;
  zip_t* zip = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!zip) {
    LogError("[Assets] cannot create " + file.string());
    return false;
  }
  for (const fs::path& f : files) {
    const std::string name = f.lexically_relative(folder).generic_string();
    zip_source_t* source = zip_source_file(zip, f.c_str(), 0, -1);
    if (!source || zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8) < 0) {
      // libzip takes over the source only when the add succeeds, so after a failure it is freed
      // here.
      if (source) zip_source_free(source);
      LogError("[Assets] cannot add " + name + " to " + file.string() + ": " + zip_strerror(zip));
      zip_discard(zip);
      return false;
    }
  }
  // The files are read and the archive written at this point. A failed close leaves the handle
  // open, hence the discard.
  if (zip_close(zip) != 0) {
    LogError("[Assets] cannot write " + file.string() + ": " + zip_strerror(zip));
    zip_discard(zip);
    return false;
  }
  return true;
}

std::optional<std::string> ReadFile(const fs::path& file) {
  if (auto& a = MountedArchive()) {
    if (auto entry = EntryOf(*a, file)) {
      std::lock_guard<std::mutex> hold(a->lock);
      // A name missing from the archive is not looked for on disk; only paths outside the archive
      // reach the stream below.
      if (!a->entries.contains(*entry)) return std::nullopt;
      zip_stat_t st;
      zip_file_t* f = nullptr;
      // The size must be known because the buffer is allocated from it.
      if (zip_stat(a->zip, entry->c_str(), 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE) ||
          !(f = zip_fopen(a->zip, entry->c_str(), 0))) {
        LogWarning("[Assets] cannot read " + *entry + " from " + a->path.string());
        return std::nullopt;
      }
      std::string text(static_cast<size_t>(st.size), '\0');
      const zip_int64_t got = zip_fread(f, text.data(), st.size);
      zip_fclose(f);
      if (got < 0 || static_cast<zip_uint64_t>(got) != st.size) {
        LogWarning("[Assets] " + *entry + " in " + a->path.string() + " is damaged");
        return std::nullopt;
      }
      return text;
    }
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool FileExists(const fs::path& file) {
  if (auto& a = MountedArchive()) {
    if (auto entry = EntryOf(*a, file)) {
      std::lock_guard<std::mutex> hold(a->lock);
      return a->entries.contains(*entry);
    }
  }
  std::error_code ec;
  return fs::is_regular_file(file, ec);
}

bool IsSafeAssetPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  if (path.find(':') != std::string_view::npos) return false;  // drive letters and URL schemes
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    // Only a whole part is refused: "a/../b" fails, "a..b" passes.
    if (path.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

std::optional<fs::path> ResolveAssetPath(std::string_view path, std::string_view suffix) {
  std::string full(path);
  full += suffix;
  if (!IsSafeAssetPath(full)) {
    LogWarning("[Assets] refused path \"" + std::string(path) + "\"");
    return std::nullopt;
  }
  std::error_code ec;
  fs::path file = AssetRoot() / full;
  // The list of entries decides here; the symlink checks below apply to real folders.
  if (AssetArchiveMounted()) return FileExists(file) ? std::optional(file) : std::nullopt;
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  // Symlinks inside the tree are fine as long as the real file is still under the root.
  fs::path realRoot = fs::canonical(AssetRoot(), ec);
  if (ec) return std::nullopt;
  fs::path realFile = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  fs::path rel = realFile.lexically_relative(realRoot);
  // With the root at /a/assets, a link to /a/other.txt gives "../other.txt" and is refused.
  if (rel.empty() || *rel.begin() == "..") {
    LogWarning("[Assets] refused path \"" + std::string(path) + "\": it leads out of the asset root");
    return std::nullopt;
  }
  return file;
}

std::optional<std::string> LoadAssetText(std::string_view path, std::string_view suffix) {
  auto file = ResolveAssetPath(path, suffix);
  if (!file) return std::nullopt;
  auto text = ReadFile(*file);
  // A missing file gives nothing without a warning; this one is for a file that was found but
  // could not be read.
  if (!text) LogWarning("[Assets] cannot read " + file->string());
  return text;
}

}  // namespace engine
