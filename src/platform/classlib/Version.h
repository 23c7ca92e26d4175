#pragma once
// A version number of two to four dot-separated components
// (major.minor[.build[.revision]]); components not given are -1.
#include <compare>
#include <optional>
#include <string>
#include <string_view>

namespace classlib {

class Version {
  public:
    Version() = default;
    Version(int major, int minor, int build = -1, int revision = -1);

    // Raises ArgumentException for fewer than two or more than four parts,
    // FormatException for a part that is not a number, and
    // ArgumentOutOfRangeException for a negative part.
    static Version Parse(std::string_view text);
    static std::optional<Version> TryParse(std::string_view text);

    int Major() const { return major_; }
    int Minor() const { return minor_; }
    int Build() const { return build_; }
    int Revision() const { return revision_; }

    // The components that are given, joined by dots ("3.0").
    std::string ToString() const;

    friend bool operator==(const Version&, const Version&) = default;
    friend auto operator<=>(const Version&, const Version&) = default;

  private:
    int major_ = 0;
    int minor_ = 0;
    int build_ = -1;
    int revision_ = -1;
};

}  // namespace classlib
