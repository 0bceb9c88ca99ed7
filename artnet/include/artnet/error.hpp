#pragma once
#include <stdexcept>
#include <string>

namespace artnet {

enum class ErrorKind {
    InvalidInput,  // a patch, mapping, level or argument the library rejects
    Network,       // socket creation, name resolution or datagram send failed
};

// Every failure of the library: `what()` is the English text a caller shows.
class Error : public std::runtime_error {
  public:
    Error(ErrorKind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    ErrorKind kind() const noexcept { return kind_; }

  private:
    ErrorKind kind_;
};

}  // namespace artnet
