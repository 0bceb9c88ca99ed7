#pragma once
#include <stdexcept>
#include <string>

namespace lightcalc {

// Every failure the library or its command reports: a message for the
// operator and a kind for the code that handles it.
class Error : public std::runtime_error {
  public:
    enum class Kind {
        NodeTable,       // a built-in node table has the wrong number of values
        Spectrum,        // `compute` was given a spectrum it cannot take
        FileMissing,     // the command's input file does not exist
        FileRead,        // the input file cannot be read
        NotJsonOrCsv,    // the input text is neither a spectrum JSON nor a CSV
        UnequalLists,    // wavelength and value lists differ in length
        BadValue,        // a wavelength or value that is not a number
        NoVisibleRange,  // the samples do not cover 380..780 nm
        Unavailable,     // a feature left out of this build
    };
    Error(Kind kind, const std::string& message) : std::runtime_error(message), kind_(kind) {}
    Kind kind() const { return kind_; }

  private:
    Kind kind_;
};

}  // namespace lightcalc
