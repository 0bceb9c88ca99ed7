#pragma once
// Failures of the spectrometer driver. Every error carries a Russian message
// for the operator and a kind for code that wants to tell them apart; the
// agent's screens show only the message.
#include <stdexcept>
#include <string>

namespace hpcs {

enum class ErrorKind {
    DeviceBusy,    // the port is held by another driver or process
    DeviceAsleep,  // the device does not answer
    NotFound,      // no port named and no candidate port present
    Io,            // result frame problems and operating-system failures
    Timeout,       // a measurement did not finish in time
};

class Error : public std::runtime_error {
  public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

  private:
    ErrorKind kind_;
};

class DeviceBusyError : public Error {
  public:
    explicit DeviceBusyError(const std::string& message) : Error(ErrorKind::DeviceBusy, message) {}
};

class DeviceAsleepError : public Error {
  public:
    explicit DeviceAsleepError(const std::string& message)
        : Error(ErrorKind::DeviceAsleep, message) {}
};

class PortNotFoundError : public Error {
  public:
    explicit PortNotFoundError(const std::string& message) : Error(ErrorKind::NotFound, message) {}
};

// `os_errno` is the operating system's error number when the failure came
// from a system call (0 otherwise); the message then holds the system's text.
class IoError : public Error {
  public:
    explicit IoError(const std::string& message, int os_errno = 0)
        : Error(ErrorKind::Io, message), os_errno_(os_errno) {}
    int os_errno() const noexcept { return os_errno_; }

  private:
    int os_errno_;
};

class TimeoutError : public Error {
  public:
    explicit TimeoutError(const std::string& message) : Error(ErrorKind::Timeout, message) {}
};

}  // namespace hpcs
