// Run-time errors as the window platform raises and shows them.
#pragma once

#include <exception>
#include <string>

namespace vcl {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  const std::string& Message() const { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }

 private:
  std::string FMessage;
};

// The run-time input/output error of an I/O-checked operation; carries the system error code.
class EInOutError : public Exception {
 public:
  explicit EInOutError(int errorCode);
  int ErrorCode;
};

// A value outside its declared bounds (a range check of the run time).
class ERangeError : public Exception {
 public:
  ERangeError() : Exception("Range check error") {}
};

// The run time's English message for an input/output error code ("File not found", "I/O error 87").
std::string InOutErrorMessage(int errorCode);

}  // namespace vcl
