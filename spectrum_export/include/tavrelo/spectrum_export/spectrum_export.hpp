#pragma once
// A saved spectrum handed to someone else: a two-column CSV, an IES TM-27-14
// spectral data document, and the files they go into. Both the agent's
// Spectrometer screen and the `lightcalc` command write through these, so a
// spectrum exported either way reads the same.
//
// Numbers are written as the agent's JSON writes them (json_text.hpp):
// shortest text that reads back to the same double, a dot as the decimal
// mark. A value exported from a measurement file is therefore the same text
// as in the file, and every reader gets the same double back.
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace tavrelo::spectrum_export {

// "nm,value\n" and one "{nm},{value}\n" line per point, in the given order.
// Only the common length of the two lists is written.
std::string csv_text(std::span<const double> nm, std::span<const double> values);

// What the TM-27 header says about the spectrum. Empty fields are left out,
// except those the document must have.
struct Tm27Header {
    std::string creator;      // program and version: creator_text()
    std::string identifier;   // the measurement's own name, e.g. its file stem
    std::string measured_at;  // local "YYYY-MM-DDTHH:MM:SS", or "" when unknown
    std::string equipment;    // spectrometer model and name, when known
    std::string created_at;   // local "YYYY-MM-DDTHH:MM:SS" of the export
};

// The IES TM-27-14 document (namespace http://www.ies.org/iestm2714,
// version 1.0): the header, the spectral quantity "relative", and one
// SpectralData element per point with its wavelength in nm. Text from the
// header is escaped for XML; characters XML cannot carry are dropped and
// invalid UTF-8 is repaired.
std::string tm27_text(const Tm27Header& header, std::span<const double> nm,
                      std::span<const double> values);

// "lightcalc (TAVRELO Vadozu) 0.5.0": who wrote a document, as `--version`
// names the program.
std::string creator_text(std::string_view program);

// The stem of a measurement file name: "spec-20261216-133005" for
// "spec-20261216-133005.json".
std::string stem_of(const std::filesystem::path& measurement);

// Writes `bytes` as a new file "{stem}.{extension}" in `folder` (created
// when missing), or "{stem}-2.{extension}", "-3"... when that name is taken:
// never over an earlier export, always whole. Returns the path; throws
// std::runtime_error with the reason.
std::filesystem::path save_export(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view extension, std::string_view bytes);

}  // namespace tavrelo::spectrum_export
