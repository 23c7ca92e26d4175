#pragma once
// The registry as one INI file: $QVCOMM_REGISTRY, else
// ~/.config/qvcomm/registry.ini. A section is a key path as on Windows
// ([SOFTWARE\Tarnwik Time Systems\Quorivel]); a line is Value=data. DWORD
// values are written dword:0000000a as regedit exports them. Key paths and
// value names compare ignoring case. Every call reads the file afresh; every
// change rewrites it through a temporary file and a rename, so a reader never
// sees half a file.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace registry {

class Registry {
  public:
    // The file in force ($QVCOMM_REGISTRY, else ~/.config/qvcomm/registry.ini).
    static std::filesystem::path DefaultPath();

    explicit Registry(std::filesystem::path path = DefaultPath()) : path_(std::move(path)) {}
    const std::filesystem::path& Path() const { return path_; }

    // A key exists when its section or a section below it is in the file.
    bool KeyExists(const std::string& key) const;
    void CreateKey(const std::string& key);
    // Removes the key with its values and every key below it.
    void DeleteKey(const std::string& key);

    // Text of a value; a DWORD value reads as its decimal text. Nothing when
    // the value is missing.
    std::optional<std::string> GetString(const std::string& key, const std::string& name) const;
    std::string GetString(const std::string& key, const std::string& name, const std::string& fallback) const;
    // A DWORD value; a text value that is a decimal number is read as one.
    std::optional<uint32_t> GetDword(const std::string& key, const std::string& name) const;
    // Write a value, creating the key when it is missing. Line breaks in the
    // data are stored as blanks (a value is one line).
    void SetString(const std::string& key, const std::string& name, const std::string& data);
    void SetDword(const std::string& key, const std::string& name, uint32_t data);
    // Removes a value; true when there was one.
    bool DeleteValue(const std::string& key, const std::string& name);

    // Value names of a key, and the names of the keys right below it, in
    // file order.
    std::vector<std::string> EnumValues(const std::string& key) const;
    std::vector<std::string> EnumKeys(const std::string& key) const;

  private:
    struct Value {
        std::string name;
        std::string data;
    };
    struct Section {
        std::string key;
        std::vector<Value> values;
    };

    std::vector<Section> Load() const;
    void Save(const std::vector<Section>& sections) const;
    void SetRaw(const std::string& key, const std::string& name, const std::string& data);

    std::filesystem::path path_;
};

// The serial device of port `port`: the COM<port> value of
// [HARDWARE\DEVICEMAP\SERIALCOMM], else /dev/ttyS<port-1>. Empty for a port
// below 1.
std::string DevicePathForPort(int port, const Registry& registry = Registry());

}  // namespace registry
