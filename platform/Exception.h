#pragma once
// Root of the product's error types. ClassName() is what the process log prints for an error.
#include <stdexcept>
#include <string>

namespace qor {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& msg) : std::runtime_error(msg) {}
  virtual const char* ClassName() const noexcept { return "Exception"; }
};

// Name and Base stand where only a name can: they cannot be parenthesised.
// NOLINTBEGIN(bugprone-macro-parentheses)
#define QOR_EXCEPTION(Name, Base)                                     \
  class Name : public Base {                                          \
   public:                                                            \
    explicit Name(const std::string& msg) : Base(msg) {}              \
    const char* ClassName() const noexcept override { return #Name; } \
  }
// NOLINTEND(bugprone-macro-parentheses)

QOR_EXCEPTION(EInOutError, Exception);  // file could not be opened, read or written
QOR_EXCEPTION(EIniFileException, Exception);
QOR_EXCEPTION(EConvertError, Exception);

// Name for any exception caught as std::exception.
const char* ExceptionClassName(const std::exception& e) noexcept;

}  // namespace qor
