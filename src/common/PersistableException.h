#pragma once
// Common ground of the system's own exception types: a class library
// exception with a fixed default message and result code per type, whose
// record can be saved to and restored from a PropertyBag (key "Base").
#include <cerrno>
#include <cstdint>
#include <memory>
#include <string>

#include "common/PropertyBag.h"
#include "platform/classlib/Exception.h"

namespace qv {

class PersistableException : public classlib::Exception {
  public:
    // Identity, as for any object: true only for this very exception.
    bool Equals(const classlib::Exception& other) const { return this == &other; }
    int32_t GetHashCode() const;

    // Saves message, source, help link, result code, data and inner exception under "Base".
    void WriteProperties(PropertyBag& bag) const;
    // Replaces the record with the one saved under "Base". A missing or damaged
    // record raises a FormatException and changes nothing.
    void ReadProperties(const PropertyBag& bag);

  protected:
    // `title` is the default Source: the running program's name unless a
    // library gives its own.
    PersistableException(int32_t resultCode, std::string message, std::shared_ptr<const Exception> inner,
                         std::string title = program_invocation_short_name);
    // Starts a fresh record: source, help link and data set before are lost.
    void Init(std::string message, std::shared_ptr<const Exception> inner);

  private:
    int32_t resultCode_;
    std::string title_;
};

}  // namespace qv
