#pragma once
#include <stdexcept>
#include <string>

namespace tavrelo::config {

enum class ConfigErrorKind {
    CreateDirectory,  // HOME or LOGS_DIR could not be created
    WriteFile,        // the temporary file or the log could not be written
    Rename,           // the atomic replacement was refused
};

class ConfigError : public std::runtime_error {
  public:
    ConfigError(ConfigErrorKind kind, const std::string& message)
        : std::runtime_error(message), kind_(kind) {}
    ConfigErrorKind kind() const { return kind_; }

  private:
    ConfigErrorKind kind_;
};

}  // namespace tavrelo::config
