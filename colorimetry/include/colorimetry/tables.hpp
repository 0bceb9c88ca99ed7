#pragma once
// The standard tables, embedded in the library and parsed on first use
// (once, thread-safely). Sources are named in colorimetry/data/README.md.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "colorimetry/grid.hpp"

namespace colorimetry {

enum class TableId {
    cmf_1931_2deg,        // x_bar, y_bar, z_bar; 360..830 nm at 1 nm
    cmf_1964_10deg,       // x_bar10, y_bar10, z_bar10; 360..830 nm at 1 nm
    daylight_components,  // S0, S1, S2; 300..830 nm at 5 nm
    illuminants,          // A, D65 (300..780), F1..F12 (380..780); 5 nm
    tcs,                  // TCS01..TCS14 of CIE 13.3; 360..830 nm at 5 nm
    cqs_vs,               // VS1..VS15 of NIST CQS 7.4; 380..830 nm at 5 nm
    ces_1nm,              // CES01..CES99 of TM-30-18; 380..780 nm at 1 nm
    ces_5nm,              // the same at 5 nm
};

// One CSV table: a whole-nanometre wavelength column and named series.
// A blank cell (a series without a value there) is NaN.
struct SpectralTable {
    std::vector<double> wavelengths_nm;
    std::vector<std::string> names;
    std::vector<std::vector<double>> columns;  // columns[i] belongs to names[i]

    // The named series, or an empty span when there is none.
    std::span<const double> column(std::string_view name) const;
    // The named series as a spectral distribution, blank cells left out.
    Result<SpectralDistribution> distribution(std::string_view name) const;
};

// Throws std::runtime_error when the embedded text does not parse (a build
// fault, caught by self_check()).
const SpectralTable& table(TableId id);

// Colour-matching functions on whole nanometres 360..830.
struct Cmf {
    static constexpr int kFirstNm = 360;
    static constexpr int kLastNm = 830;
    std::vector<double> x, y, z;  // index = nm - 360

    std::size_t index(int nm) const { return static_cast<std::size_t>(nm - kFirstNm); }
};

enum class Observer { cie1931_2deg, cie1964_10deg };

const Cmf& cmf(Observer observer);

// Reflectance samples on a 1-nm grid: each sample's values, index = nm - grid.start_nm.
struct SampleSet {
    Grid grid;
    std::vector<std::string> names;
    std::vector<std::vector<double>> reflectance;
};

// TCS01..TCS14 and VS1..VS15, Sprague-interpolated from 5 nm to 1 nm and
// aligned to 360..780 nm (the VS, which start at 380 nm, repeat their
// 380-nm value below it).
const SampleSet& tcs_360_780();
const SampleSet& cqs_vs_360_780();

}  // namespace colorimetry
