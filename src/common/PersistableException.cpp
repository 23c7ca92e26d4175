/*
 * Saves an exception as one text in a property bag and restores it from there. Encode writes the
 * fields in a fixed order and nests the inner exception as a record within the record; Decode
 * reads them back in the same order and fails on anything that does not fit. ReadProperties copies
 * the decoded values into the existing object, so that object keeps its own type, while restored
 * inner exceptions carry their saved type names as text.
 */
#include "common/PersistableException.h"

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string_view>

namespace qv {

namespace {

const char* const kBaseKey = "Base";

// An exception read back from a saved record: it keeps the saved type name.
class RestoredException : public classlib::Exception {
  public:
    RestoredException(std::string typeName, std::string message, std::shared_ptr<const Exception> inner)
        : Exception(std::move(message), std::move(inner)), typeName_(std::move(typeName)) {}
    std::string TypeName() const override { return typeName_; }
    std::shared_ptr<const Exception> Clone() const override {
        return std::make_shared<RestoredException>(*this);
    }
    // Fills the fields that the base constructor does not take.
    void SetRecord(std::string source, std::string helpLink, int32_t hresult,
                   std::map<std::string, std::string> data) {
        source_ = std::move(source);
        helpLink_ = std::move(helpLink);
        hresult_ = hresult;
        data_ = std::move(data);
    }

  private:
    std::string typeName_;
};

// Fields are written as <length>:<bytes>, so any byte may occur in a value.
void PutField(std::string& out, std::string_view value) {
    // The length counts bytes: "ab" becomes "2:ab" and an empty value "0:".
    out += std::to_string(value.size());
    out += ':';
    out += value;
}

// Decode depends on this order: type name, message, source, help link, result code, number of data
// pairs, the pairs, inner record. A change here must be made there too and makes older records
// unreadable.
std::string Encode(const classlib::Exception& e) {
    std::string out;
    PutField(out, e.TypeName());
    PutField(out, e.Message());
    PutField(out, e.Source());
    PutField(out, e.HelpLink());
    PutField(out, std::to_string(e.HResult()));
    PutField(out, std::to_string(e.Data().size()));
    for (const auto& [key, value] : e.Data()) {
        PutField(out, key);
        PutField(out, value);
    }
    // An empty field means no inner exception. It cannot be confused with a real record, which has
    // at least its length prefixes.
    PutField(out, e.InnerException() ? Encode(*e.InnerException()) : std::string());
    return out;
}

// Consumes the text from the front, one field per call. It holds only a view, so the text must
// outlive the reader.
class RecordReader {
  public:
    explicit RecordReader(std::string_view text) : text_(text) {}

    std::string Field() {
        size_t colon = text_.find(':');
        // Allows one to ten digits before the colon, so the sum below stays under 10^10 and cannot
        // overflow 64 bits.
        if (colon == std::string_view::npos || colon == 0 || colon > 10) Fail();
        uint64_t length = 0;
        for (char c : text_.substr(0, colon)) {
            if (c < '0' || c > '9') Fail();
            length = length * 10 + static_cast<uint64_t>(c - '0');
        }
        // Compares with what is left after the colon, so a length larger than the text fails
        // instead of giving a shortened value.
        if (length > text_.size() - colon - 1) Fail();
        std::string value(text_.substr(colon + 1, length));
        text_.remove_prefix(colon + 1 + length);
        return value;
    }

    int64_t Number(int64_t min, int64_t max) {
        std::string text = Field();
        // Eleven characters are enough for the longest 32-bit number, -2147483648.
        if (text.empty() || text.size() > 11) Fail();
        char* end = nullptr;
        // strtoll reports overflow only through errno and does not clear it on success.
        errno = 0;
        long long value = std::strtoll(text.c_str(), &end, 10);
        if (errno != 0 || *end != '\0' || value < min || value > max) Fail();
        return value;
    }

    bool AtEnd() const { return text_.empty(); }

    [[noreturn]] static void Fail() {
        throw classlib::FormatException("The saved exception record is not valid.");
    }

  private:
    std::string_view text_;
};

std::shared_ptr<RestoredException> Decode(std::string_view text) {
    RecordReader reader(text);
    std::string typeName = reader.Field();
    std::string message = reader.Field();
    std::string source = reader.Field();
    std::string helpLink = reader.Field();
    auto hresult = static_cast<int32_t>(reader.Number(INT32_MIN, INT32_MAX));
    int64_t count = reader.Number(0, INT32_MAX);
    std::map<std::string, std::string> data;
    for (int64_t i = 0; i < count; ++i) {
        // The key is read in a statement of its own, so that it is surely taken before its value.
        // If a key occurs twice, the later value wins.
        std::string key = reader.Field();
        data[key] = reader.Field();
    }
    std::string inner = reader.Field();
    // Bytes after the inner record mean a damaged record, even if all fields could be read.
    if (!reader.AtEnd()) RecordReader::Fail();
    // Recurses once for each level of inner exception; the innermost record has an empty last
    // field.
    auto e = std::make_shared<RestoredException>(std::move(typeName), std::move(message),
                                                 inner.empty() ? nullptr : Decode(inner));
    e->SetRecord(std::move(source), std::move(helpLink), hresult, std::move(data));
    return e;
}

}  // namespace

PersistableException::PersistableException(int32_t resultCode, std::string message,
                                           std::shared_ptr<const Exception> inner, std::string title)
    : resultCode_(resultCode), title_(std::move(title)) {
    // Runs after the initializers because Init reads resultCode_ and title_.
    Init(std::move(message), std::move(inner));
}

void PersistableException::Init(std::string message, std::shared_ptr<const Exception> inner) {
    message_ = std::move(message);
    inner_ = std::move(inner);
    source_ = title_;
    helpLink_.clear();
    hresult_ = resultCode_;
    data_.clear();
}

int32_t PersistableException::GetHashCode() const {
    // Follows Equals, which compares identity: a copy normally hashes differently. Cutting the
    // hash to 32 bits means that two objects may share a value.
    return static_cast<int32_t>(std::hash<const void*>{}(this));
}

void PersistableException::WriteProperties(PropertyBag& bag) const {
    bag.WriteProperty(kBaseKey, Encode(*this));
}

void PersistableException::ReadProperties(const PropertyBag& bag) {
    if (!bag.Contains(kBaseKey)) RecordReader::Fail();
    // Decoding finishes before the first member is assigned, so an invalid record leaves this
    // object as it was. The saved type name is not compared with this object's type.
    auto saved = Decode(bag.ReadProperty(kBaseKey));
    message_ = saved->Message();
    source_ = saved->Source();
    helpLink_ = saved->HelpLink();
    hresult_ = saved->HResult();
    data_ = saved->Data();
    inner_ = saved->InnerException();
}

}  // namespace qv
