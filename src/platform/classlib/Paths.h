#pragma once
// Path helpers. Names the system spells in several cases are one file:
// existing files are found by exact name first, then by the same name
// ignoring case in that folder; new files keep the spelling given.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace classlib {

class Paths {
  public:
    // folder joined with name; a rooted name stands alone.
    static std::filesystem::path Combine(const std::filesystem::path& folder,
                                         const std::filesystem::path& name);
    // Replaces the extension (with or without its "."); an empty one removes it.
    static std::filesystem::path ChangeExtension(const std::filesystem::path& path,
                                                 std::string_view extension);
    static bool FileExists(const std::filesystem::path& path);
    // A stored path text (a database folder, a copy target): "\" reads as "/".
    static std::filesystem::path FromStored(std::string_view text);

    // The existing file or folder named name in folder (exact, else ignoring
    // case), or nothing.
    static std::optional<std::filesystem::path> FindExisting(const std::filesystem::path& folder,
                                                             std::string_view name);
    // The existing spelling when there is one, else folder/name as given.
    static std::filesystem::path ResolveExisting(const std::filesystem::path& folder, std::string_view name);
    // The same for a full path: its last part is looked up in its folder.
    static std::filesystem::path ResolveExisting(const std::filesystem::path& path);

    // A name from outside that may be used as a file or folder name: not
    // empty, no "/" or "\", not "." or "..".
    static bool IsPlainName(std::string_view name);
};

}  // namespace classlib
