// The asset store: files under the asset root, addressed by relative resource paths.
//
// The root is, first found: SetAssetRoot(), env PUSHER_ASSET_DIR, $PUSHER_SOURCE_DIR/assets, the source
// tree's assets/ (known at build time), ./assets. A resource path comes from data, so it must stay inside
// the root: absolute paths, ".." segments, backslashes, NUL and symlinks leading out are refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

void SetAssetRoot(const std::filesystem::path& root);
const std::filesystem::path& AssetRoot();

// Checks `path` (plus suffix) and gives the file inside the root if it exists; logs why when refused.
std::optional<std::filesystem::path> ResolveAssetPath(std::string_view path, std::string_view suffix = "");
// Whether a relative path is well formed (no file access).
bool IsSafeAssetPath(std::string_view path);
// The whole file, or nothing when refused or missing.
std::optional<std::string> LoadAssetText(std::string_view path, std::string_view suffix = "");

}  // namespace engine
