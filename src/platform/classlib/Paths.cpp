/*
 * Joins, rewrites and looks up paths, where a lookup falls back to a name match ignoring case.
 * ResolveExisting goes through FindExisting and returns the joined path as given when nothing
 * matches, so one result serves both for opening and for creating a file. Errors from the file
 * system checks go into an error code and read as "not found".
 */
#include "platform/classlib/Paths.h"

#include <algorithm>
#include <string>

#include "platform/classlib/Strings.h"

namespace classlib {

namespace fs = std::filesystem;

fs::path Paths::Combine(const fs::path& folder, const fs::path& name) {
    if (name.is_absolute() || folder.empty()) return name;
    return folder / name;
}

fs::path Paths::ChangeExtension(const fs::path& path, std::string_view extension) {
    fs::path result = path;
    if (extension.empty()) return result.replace_extension();
    const std::string dot = extension[0] == '.' ? "" : ".";
    return result.replace_extension(dot + std::string(extension));
}

bool Paths::FileExists(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

fs::path Paths::FromStored(std::string_view text) {
    std::string s(text);
    std::replace(s.begin(), s.end(), '\\', '/');
    return fs::path(s);
}

std::optional<fs::path> Paths::FindExisting(const fs::path& folder, std::string_view name) {
    std::error_code ec;
    const fs::path exact = Combine(folder, fs::path(std::string(name)));
    if (fs::exists(exact, ec)) return exact;
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    // A folder that cannot be opened sets ec and ends the search at once. Where several names
    // differ only in case, the first one listed wins, and the listing order is unspecified.
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (Strings::EqualsIgnoreCase(entry, name)) return folder.empty() ? fs::path(entry) : folder / entry;
    }
    return std::nullopt;
}

fs::path Paths::ResolveExisting(const fs::path& folder, std::string_view name) {
    auto found = FindExisting(folder, name);
    return found ? *found : Combine(folder, fs::path(std::string(name)));
}

// Only the last part is matched ignoring case; the folder must already be spelled as on disk.
fs::path Paths::ResolveExisting(const fs::path& path) {
    return ResolveExisting(path.parent_path(), path.filename().string());
}

bool Paths::IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\\') == std::string_view::npos;
}

}  // namespace classlib
