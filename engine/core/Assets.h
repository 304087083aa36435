// The asset store: files under the asset root, addressed by relative resource paths, read from the assets
// folder or from one zip archive of it (as a phone package stores them).
//
// The root is, first found: MountAssetArchive() or env PUSHER_ASSET_ARCHIVE, SetAssetRoot(), env
// PUSHER_ASSET_DIR, $PUSHER_SOURCE_DIR/assets, the source tree's assets/ (known at build time), ./assets.
// With an archive mounted the root is the archive's own path and the files under it are its entries, so
// code that joins the root with a relative path reads through ReadFile/FileExists the same either way.
// A resource path comes from data, so it must stay inside the root: absolute paths, ".." segments,
// backslashes, NUL and symlinks leading out are refused.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace engine {

void SetAssetRoot(const std::filesystem::path& root);
const std::filesystem::path& AssetRoot();
// Reads assets from the zip archive `file` from now on (entries named as paths inside the assets folder).
// False, with a log line, when it cannot be opened; the earlier root stays.
bool MountAssetArchive(const std::filesystem::path& file);
bool AssetArchiveMounted();
void UnmountAssetArchive();
// Writes every file under `folder` into a new zip archive `file` (what a package build does).
bool PackAssetArchive(const std::filesystem::path& folder, const std::filesystem::path& file);

// The one file layer: a file on disk, or an entry of the mounted archive when `file` lies under its root.
std::optional<std::string> ReadFile(const std::filesystem::path& file);
bool FileExists(const std::filesystem::path& file);

// Checks `path` (plus suffix) and gives the file inside the root if it exists; logs why when refused.
std::optional<std::filesystem::path> ResolveAssetPath(std::string_view path, std::string_view suffix = "");
// Whether a relative path is well formed (no file access).
bool IsSafeAssetPath(std::string_view path);
// The whole file, or nothing when refused or missing.
std::optional<std::string> LoadAssetText(std::string_view path, std::string_view suffix = "");

}  // namespace engine
