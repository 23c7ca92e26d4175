#pragma once
// The general class library's exception kinds. Every error the system raises
// is one of these (or derives from one), so one handler can catch them all as
// classlib::Exception and still tell them apart by type.
#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

namespace classlib {

class Exception : public std::exception {
public:
    // Result codes of the class library's kinds (the COR_E_* values).
    static constexpr int32_t kHResultException = static_cast<int32_t>(0x80131500);

    explicit Exception(std::string message = "Exception of type 'System.Exception' was thrown.",
                       std::shared_ptr<const Exception> inner = nullptr);
    ~Exception() override = default;

    const char* what() const noexcept override { return message_.c_str(); }

    const std::string& Message() const { return message_; }
    const std::string& Source() const { return source_; }
    void SetSource(std::string source) { source_ = std::move(source); }
    const std::string& HelpLink() const { return helpLink_; }
    void SetHelpLink(std::string link) { helpLink_ = std::move(link); }
    int32_t HResult() const { return hresult_; }
    void SetHResult(int32_t value) { hresult_ = value; }
    const std::shared_ptr<const Exception>& InnerException() const { return inner_; }
    // Extra values about the error, by key.
    std::map<std::string, std::string>& Data() { return data_; }
    const std::map<std::string, std::string>& Data() const { return data_; }

    // The innermost exception of the chain (this one when there is no inner).
    const Exception& GetBaseException() const;
    // "<type name>: <message>", then the inner exception's text.
    virtual std::string ToString() const;
    // The type's name as the class library spells it ("System.FormatException").
    virtual std::string TypeName() const { return "System.Exception"; }
    // A copy that keeps the dynamic type, for use as an inner exception.
    virtual std::shared_ptr<const Exception> Clone() const { return std::make_shared<Exception>(*this); }

protected:
    std::string message_;
    std::string source_;
    std::string helpLink_;
    int32_t hresult_ = kHResultException;
    std::shared_ptr<const Exception> inner_;
    std::map<std::string, std::string> data_;
};

#define CLASSLIB_EXCEPTION_COMMON(Name, FullName)                                     \
    std::string TypeName() const override { return FullName; }                        \
    std::shared_ptr<const Exception> Clone() const override {                          \
        return std::make_shared<Name>(*this);                                         \
    }

// An argument is wrong; ParamName names it (may be empty).
class ArgumentException : public Exception {
public:
    explicit ArgumentException(std::string message = "Value does not fall within the expected range.",
                               std::string paramName = "", std::shared_ptr<const Exception> inner = nullptr);
    const std::string& ParamName() const { return paramName_; }
    CLASSLIB_EXCEPTION_COMMON(ArgumentException, "System.ArgumentException")
protected:
    std::string paramName_;
};

class ArgumentNullException : public ArgumentException {
public:
    explicit ArgumentNullException(std::string paramName = "",
                                   std::string message = "Value cannot be null.");
    CLASSLIB_EXCEPTION_COMMON(ArgumentNullException, "System.ArgumentNullException")
};

class ArgumentOutOfRangeException : public ArgumentException {
public:
    explicit ArgumentOutOfRangeException(std::string paramName = "", std::string actualValue = "",
                                         std::string message = "Specified argument was out of the range of valid values.");
    // The rejected value in text form (empty when not given).
    const std::string& ActualValue() const { return actualValue_; }
    CLASSLIB_EXCEPTION_COMMON(ArgumentOutOfRangeException, "System.ArgumentOutOfRangeException")
private:
    std::string actualValue_;
};

class FormatException : public Exception {
public:
    explicit FormatException(std::string message = "One of the identified items was in an invalid format.",
                             std::shared_ptr<const Exception> inner = nullptr);
    CLASSLIB_EXCEPTION_COMMON(FormatException, "System.FormatException")
};

class InvalidOperationException : public Exception {
public:
    explicit InvalidOperationException(
        std::string message = "Operation is not valid due to the current state of the object.",
        std::shared_ptr<const Exception> inner = nullptr);
    CLASSLIB_EXCEPTION_COMMON(InvalidOperationException, "System.InvalidOperationException")
};

class OverflowException : public Exception {
public:
    explicit OverflowException(std::string message = "Arithmetic operation resulted in an overflow.");
    CLASSLIB_EXCEPTION_COMMON(OverflowException, "System.OverflowException")
};

class IOException : public Exception {
public:
    explicit IOException(std::string message = "I/O error occurred.",
                         std::shared_ptr<const Exception> inner = nullptr);
    CLASSLIB_EXCEPTION_COMMON(IOException, "System.IO.IOException")
};

// A numbered runtime error of the VB runtime (Err.Number / Err.Description):
// 5 invalid procedure call, 6 overflow, 9 subscript out of range, 13 type
// mismatch, 52 bad file name or number, 53 file not found, 91 object variable
// not set, and the system's own numbers.
class RuntimeError : public Exception {
public:
    explicit RuntimeError(int32_t number, std::string description = "", std::string source = "");
    int32_t Number() const { return number_; }
    const std::string& Description() const { return message_; }
    // The VB runtime's text for a standard number ("Type mismatch" for 13).
    static std::string StandardDescription(int32_t number);
    CLASSLIB_EXCEPTION_COMMON(RuntimeError, "Microsoft.VisualBasic.ErrObject")
private:
    int32_t number_;
};

#undef CLASSLIB_EXCEPTION_COMMON

}  // namespace classlib
