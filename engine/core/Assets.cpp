#include "engine/core/Assets.h"

#include "engine/core/Log.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

namespace engine {
namespace fs = std::filesystem;
namespace {

fs::path& RootSetting() {
  static fs::path root;
  return root;
}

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

void SetAssetRoot(const fs::path& root) {
  RootSetting() = root;
}

const fs::path& AssetRoot() {
  if (RootSetting().empty()) RootSetting() = FindRoot();
  return RootSetting();
}

bool IsSafeAssetPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\0') != std::string_view::npos || path.find('\\') != std::string_view::npos) return false;
  if (path.find(':') != std::string_view::npos) return false;  // drive letters and URL schemes
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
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
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  // Symlinks inside the tree are fine as long as the real file is still under the root.
  fs::path realRoot = fs::canonical(AssetRoot(), ec);
  if (ec) return std::nullopt;
  fs::path realFile = fs::canonical(file, ec);
  if (ec) return std::nullopt;
  fs::path rel = realFile.lexically_relative(realRoot);
  if (rel.empty() || *rel.begin() == "..") {
    LogWarning("[Assets] refused path \"" + std::string(path) + "\": it leads out of the asset root");
    return std::nullopt;
  }
  return file;
}

std::optional<std::string> LoadAssetText(std::string_view path, std::string_view suffix) {
  auto file = ResolveAssetPath(path, suffix);
  if (!file) return std::nullopt;
  std::ifstream in(*file, std::ios::binary);
  if (!in) {
    LogWarning("[Assets] cannot read " + file->string());
    return std::nullopt;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace engine
