// How the POSIX parts of the core report failure.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace dravix {

// A failed system call: its errno and the path it was about, if any.
class SystemError : public std::exception {
 public:
  SystemError(int error, std::string path) : error_(error), path_(std::move(path)) {}
  int error() const { return error_; }
  const std::string& path() const { return path_; }
  const char* what() const noexcept override { return "system call failed"; }

 private:
  int error_;
  std::string path_;
};

// A value that can be no file name and no argument (it holds a NUL character).
class EmbeddedNulError : public std::exception {
 public:
  const char* what() const noexcept override { return "embedded null byte"; }
};

// The user interrupted a wait. Never absorbed.
class Interrupted : public std::exception {
 public:
  const char* what() const noexcept override { return "interrupted"; }
};

// Asked when a blocking call was interrupted by a signal: true stops the operation with
// Interrupted, false retries the call.
using InterruptCheck = std::function<bool()>;

}  // namespace dravix
