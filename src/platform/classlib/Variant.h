#pragma once
// "A value of any kind", as the VB runtime and DAO fields hand them around.
// Conversions between kinds (CStr, CLng, CDbl, CBool, CDate) live in
// Convert.h so that they follow one set of rules.
#include <cstdint>
#include <string>
#include <variant>

namespace classlib {

// A point on the OLE Automation date scale: days since 30 December 1899,
// time of day as the fraction. Kept distinct from double so a Variant knows
// it holds a date.
struct OleDate {
    double value = 0.0;
    constexpr OleDate() = default;
    constexpr explicit OleDate(double v) : value(v) {}
    friend constexpr bool operator==(OleDate a, OleDate b) { return a.value == b.value; }
    friend constexpr auto operator<=>(OleDate a, OleDate b) { return a.value <=> b.value; }
};

class Variant {
public:
    enum class Kind { Empty, Null, Boolean, Byte, Integer, Long, Double, String, Date };

    struct NullTag {
        friend bool operator==(NullTag, NullTag) { return true; }
    };
    struct EmptyTag {
        friend bool operator==(EmptyTag, EmptyTag) { return true; }
    };

    Variant() : v_(EmptyTag{}) {}
    Variant(bool b) : v_(b) {}
    Variant(uint8_t b) : v_(b) {}
    Variant(int16_t i) : v_(i) {}
    Variant(int32_t i) : v_(i) {}
    Variant(double d) : v_(d) {}
    Variant(const char* s) : v_(std::string(s)) {}
    Variant(std::string s) : v_(std::move(s)) {}
    Variant(OleDate d) : v_(d) {}

    static Variant Null() {
        Variant v;
        v.v_ = NullTag{};
        return v;
    }

    Kind kind() const { return static_cast<Kind>(v_.index()); }
    bool IsEmpty() const { return kind() == Kind::Empty; }
    bool IsNull() const { return kind() == Kind::Null; }
    bool IsText() const { return kind() == Kind::String; }
    bool IsDate() const { return kind() == Kind::Date; }
    // Integer kinds (Byte, Integer, Long).
    bool IsInteger() const { return kind() == Kind::Byte || kind() == Kind::Integer || kind() == Kind::Long; }
    // A number kind (integers, Double) or Boolean.
    bool IsNumberKind() const { return IsInteger() || kind() == Kind::Double || kind() == Kind::Boolean; }

    // Direct access; the kind must match.
    bool AsBool() const { return std::get<bool>(v_); }
    double AsDouble() const { return std::get<double>(v_); }
    const std::string& AsString() const { return std::get<std::string>(v_); }
    OleDate AsDate() const { return std::get<OleDate>(v_); }
    int32_t AsInteger() const {
        switch (kind()) {
            case Kind::Byte: return std::get<uint8_t>(v_);
            case Kind::Integer: return std::get<int16_t>(v_);
            default: return std::get<int32_t>(v_);
        }
    }

    friend bool operator==(const Variant& a, const Variant& b) { return a.v_ == b.v_; }

private:
    // Order matches Kind.
    std::variant<EmptyTag, NullTag, bool, uint8_t, int16_t, int32_t, double, std::string, OleDate> v_;
};

}  // namespace classlib
