#pragma once
// Spectra as the lab saves them, read for the `lightcalc` command and the
// agent's analysis of a measurement:
//  * the console command's "measurement.json" (`spectrum_nm`,
//    `spectrum_mw_m2_nm`, and the device's `metrics`);
//  * the agent's measurement file (`wavelength_nm`, `values`, and the
//    measurement summary as `metrics`);
//  * a two-column CSV, wavelength and value, after one header line (the
//    console command's "spectrum.csv").
// JSON may carry the bare tokens NaN, Infinity and -Infinity our writers use.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tavrelo/json_text.hpp"

namespace spectrum_io {

enum class SpectrumFormat { ConsoleJson, AgentJson, Csv };

struct SpectrumFile {
    SpectrumFormat format = SpectrumFormat::Csv;
    std::vector<double> nm;
    std::vector<double> values;  // mW/m²/nm
    // The file's `metrics` object, when it has one.
    std::optional<tavrelo::json::Json> metrics;
    // What a JSON file says of the measurement, "" when it does not: the
    // agent's local `measured_at`, the console record's `device`.
    std::string measured_at;
    std::string device;
};

// The spectrum in `text`. Throws lightcalc::Error: NotJsonOrCsv, UnequalLists (JSON
// lists of different length) or BadValue (a list entry that is not a number).
SpectrumFile parse_spectrum_text(std::string_view text);

// The spectrum in the file at `path`. Throws lightcalc::Error: FileMissing, FileRead,
// and those of parse_spectrum_text.
SpectrumFile read_spectrum_file(const std::filesystem::path& path);

struct PreparedSpectrum {
    std::vector<double> nm;
    std::vector<double> values;
    bool resampled = false;
};

// The samples made ready for `compute`:
//  * ordered by wavelength; of two samples at the same wavelength the later
//    one in the file is kept (the console's CSV rounds its wavelengths to
//    whole nm, so neighbours can share one);
//  * used as they are when every wavelength is a whole number of nm and
//    each of 380, 381, ..., 780 nm is present;
//  * otherwise resampled by linear interpolation to the whole nanometres
//    from 380 nm up to the last sample, at most 1000 nm.
// Throws lightcalc::Error: BadValue for a wavelength that is not finite, NoVisibleRange
// when the samples do not reach from 380 to 780 nm.
PreparedSpectrum prepare_for_compute(const std::vector<double>& nm,
                                     const std::vector<double>& values);

}  // namespace spectrum_io
