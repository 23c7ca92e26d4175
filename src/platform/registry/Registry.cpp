/*
 * Keeps registry keys and values in a text file. Reading calls parse the file with Load and search
 * the resulting sections; changing calls edit that list and hand all of it to Save, which replaces
 * the file. No parsed state stays in the object, only the path. Keys are matched through SameKey
 * and IsBelow, which even out slashes and case, while the spelling first written is what stays in
 * the file.
 */
#include "platform/registry/Registry.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/classlib/Exception.h"

namespace registry {

namespace fs = std::filesystem;

namespace {

// Compared with text that went through Lower, so it must stay in lower case.
constexpr const char* kDwordPrefix = "dword:";

std::string Lower(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for negative char values.
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Trim(const std::string& text) {
    // Dropping '\r' lets files with CRLF and with LF line ends read alike.
    auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// "\A\B\" and "a\b" name the same key.
std::string NormalKey(const std::string& key) {
    // Case is kept because the result is also what gets stored. "/A/B/" becomes "A\B"; a key of
    // separators alone becomes the empty root key.
    std::string normal = key;
    std::replace(normal.begin(), normal.end(), '/', '\\');
    auto first = normal.find_first_not_of('\\');
    if (first == std::string::npos) return "";
    return normal.substr(first, normal.find_last_not_of('\\') - first + 1);
}

bool SameKey(const std::string& a, const std::string& b) {
    return Lower(NormalKey(a)) == Lower(NormalKey(b));
}

// True when `key` lies below `parent`; `rest` gets the part after it.
bool IsBelow(const std::string& key, const std::string& parent, std::string& rest) {
    std::string k = NormalKey(key), p = NormalKey(parent);
    // The empty parent is the root: every key but the root itself lies below it.
    if (p.empty()) {
        rest = k;
        return !k.empty();
    }
    // The size test comes first, so index p.size() exists and `rest` cannot be empty. With parent
    // "A\B", key "A\BC" fails because 'C' stands where a backslash must, while "A\B\C" passes with
    // rest "C".
    if (k.size() <= p.size() + 1 || k[p.size()] != '\\' || Lower(k.substr(0, p.size())) != Lower(p))
        return false;
    rest = k.substr(p.size() + 1);
    return true;
}

std::optional<uint32_t> ParseDword(const std::string& data) {
    std::string text = Trim(data);
    int base = 10;
    // With the prefix the digits are hexadecimal, without it decimal: "dword:0000000a" and "10"
    // both give 10.
    if (Lower(text).rfind(kDwordPrefix, 0) == 0) {
        text = text.substr(std::string(kDwordPrefix).size());
        base = 16;
    }
    if (text.empty()) return std::nullopt;
    char* end = nullptr;
    unsigned long long n = std::strtoull(text.c_str(), &end, base);
    // strtoull accepts a minus sign and wraps the number round, so the sign is tested separately.
    // A leftover character, as in "12x", or a value above 32 bits also gives nothing.
    if (*end != '\0' || text[0] == '-' || n > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<uint32_t>(n);
}

}  // namespace

fs::path Registry::DefaultPath() {
    // A variable that is set but empty counts as not set.
    if (const char* file = std::getenv("QVCOMM_REGISTRY"); file && *file) return file;
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : ".") / ".config" / "qvcomm" / "registry.ini";
}

std::vector<Registry::Section> Registry::Load() const {
    std::vector<Section> sections;
    // A missing file cannot be opened, so the loop ends at once and the registry reads as empty.
    std::ifstream in(path_, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        std::string text = Trim(line);
        // Skipped lines are not remembered, so the next Save writes the file without them.
        if (text.empty() || text[0] == ';' || text[0] == '#') continue;
        if (text.front() == '[' && text.back() == ']') {
            sections.push_back({NormalKey(text.substr(1, text.size() - 2)), {}});
            continue;
        }
        auto equals = text.find('=');
        // A value line ahead of the first section belongs to no key and is dropped.
        if (equals == std::string::npos || sections.empty()) continue;
        // Splits at the first '=', so data may contain more of them: "a=b=c" is name "a" with data
        // "b=c".
        sections.back().values.push_back(
            {Trim(text.substr(0, equals)), Trim(line.substr(line.find('=') + 1))});
    }
    return sections;
}

void Registry::Save(const std::vector<Section>& sections) const {
    std::ostringstream out;
    for (const Section& section : sections) {
        out << '[' << section.key << "]\r\n";
        for (const Value& value : section.values) out << value.name << '=' << value.data << "\r\n";
        out << "\r\n";
    }
    std::error_code ec;
    // An error here is not looked at; if the folder is still missing, writing the temporary file
    // fails and throws.
    if (path_.has_parent_path()) fs::create_directories(path_.parent_path(), ec);
    // Same folder as the target, so the rename stays within one file system; the process id keeps
    // two processes off each other's temporary file.
    fs::path temp = path_;
    temp += ".tmp" + std::to_string(::getpid());
    {
        std::ofstream file(temp, std::ios::binary | std::ios::trunc);
        file << out.str();
        // Pushes out buffered data so that a write error shows in the check below. The block then
        // closes the file before it is renamed.
        file.flush();
        if (!file) throw classlib::IOException("Could not write the registry file " + temp.string() + ".");
    }
    fs::rename(temp, path_, ec);
    if (ec) {
        // This overload reports through `ec` instead of throwing, so the caller gets the
        // IOException below.
        fs::remove(temp, ec);
        throw classlib::IOException("Could not write the registry file " + path_.string() + ".");
    }
}

bool Registry::KeyExists(const std::string& key) const {
    std::string rest;
    for (const Section& section : Load())
        if (SameKey(section.key, key) || IsBelow(section.key, key, rest)) return true;
    return false;
}

void Registry::CreateKey(const std::string& key) {
    // A key that exists only through a section below it counts too; no section of its own is added
    // then.
    if (KeyExists(key)) return;
    auto sections = Load();
    sections.push_back({NormalKey(key), {}});
    Save(sections);
}

void Registry::DeleteKey(const std::string& key) {
    auto sections = Load();
    std::string rest;
    auto end = std::remove_if(sections.begin(), sections.end(), [&](const Section& section) {
        return SameKey(section.key, key) || IsBelow(section.key, key, rest);
    });
    // Nothing matched, so the file is left unwritten.
    if (end == sections.end()) return;
    sections.erase(end, sections.end());
    Save(sections);
}

std::optional<std::string> Registry::GetString(const std::string& key, const std::string& name) const {
    for (const Section& section : Load()) {
        // A file may hold several sections for one key; the search goes on through them and the
        // first matching value wins.
        if (!SameKey(section.key, key)) continue;
        for (const Value& value : section.values) {
            if (Lower(value.name) != Lower(name)) continue;
            if (Lower(value.data).rfind(kDwordPrefix, 0) == 0) {
                // "dword:0000000a" comes back as "10"; when the number does not parse, the raw
                // text is returned.
                if (auto number = ParseDword(value.data)) return std::to_string(*number);
            }
            return value.data;
        }
    }
    return std::nullopt;
}

std::string Registry::GetString(const std::string& key, const std::string& name,
                                const std::string& fallback) const {
    return GetString(key, name).value_or(fallback);
}

std::optional<uint32_t> Registry::GetDword(const std::string& key, const std::string& name) const {
    auto data = GetString(key, name);
    // GetString has already turned a DWORD into decimal text, so both kinds of value are parsed as
    // decimal here. A malformed one arrives raw and fails again.
    return data ? ParseDword(*data) : std::nullopt;
}

void Registry::SetRaw(const std::string& key, const std::string& name, const std::string& data) {
    auto sections = Load();
    auto section =
        std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return SameKey(s.key, key); });
    // Inserting may move the list's storage, so `section` takes the iterator that insert returns.
    if (section == sections.end()) section = sections.insert(sections.end(), {NormalKey(key), {}});
    auto value = std::find_if(section->values.begin(), section->values.end(),
                              [&](const Value& v) { return Lower(v.name) == Lower(name); });
    if (value == section->values.end())
        section->values.push_back({name, data});
    else
        value->data = data;
    Save(sections);
}

void Registry::SetString(const std::string& key, const std::string& name, const std::string& data) {
    // A line break would make Load read the remainder as a line of its own. Blanks at either end
    // of the data do not survive, since Load trims them.
    std::string line = data;
    std::replace(line.begin(), line.end(), '\r', ' ');
    std::replace(line.begin(), line.end(), '\n', ' ');
    SetRaw(key, name, line);
}

void Registry::SetDword(const std::string& key, const std::string& name, uint32_t data) {
    // Six characters of prefix, eight digits and the NUL make 15, which fits.
    char text[16];
    std::snprintf(text, sizeof text, "dword:%08x", static_cast<unsigned>(data));
    SetRaw(key, name, text);
}

bool Registry::DeleteValue(const std::string& key, const std::string& name) {
    auto sections = Load();
    for (Section& section : sections) {
        if (!SameKey(section.key, key)) continue;
        auto end = std::remove_if(section.values.begin(), section.values.end(),
                                  [&](const Value& v) { return Lower(v.name) == Lower(name); });
        // A later section for the same key may still hold the name. Duplicates within one section
        // go together.
        if (end == section.values.end()) continue;
        section.values.erase(end, section.values.end());
        Save(sections);
        return true;
    }
    return false;
}

std::vector<std::string> Registry::EnumValues(const std::string& key) const {
    std::vector<std::string> names;
    for (const Section& section : Load())
        if (SameKey(section.key, key))
            for (const Value& value : section.values) names.push_back(value.name);
    return names;
}

std::vector<std::string> Registry::EnumKeys(const std::string& key) const {
    std::vector<std::string> names;
    std::string rest;
    for (const Section& section : Load()) {
        if (!IsBelow(section.key, key, rest)) continue;
        // The part up to the first backslash: "3.0\Install Data" gives "3.0". Several sections can
        // share a child, so it is listed once, in the spelling met first.
        std::string child = rest.substr(0, rest.find('\\'));
        bool listed = std::any_of(names.begin(), names.end(),
                                  [&](const std::string& n) { return Lower(n) == Lower(child); });
        if (!listed) names.push_back(child);
    }
    return names;
}

std::string DevicePathForPort(int port, const Registry& registry) {
    if (port < 1) return "";
    std::string mapped =
        registry.GetString("HARDWARE\\DEVICEMAP\\SERIALCOMM", "COM" + std::to_string(port), "");
    // An empty mapping counts as none: port 3 then gives /dev/ttyS2.
    return mapped.empty() ? "/dev/ttyS" + std::to_string(port - 1) : mapped;
}

}  // namespace registry
