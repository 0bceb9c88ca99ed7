#pragma once
// Quick metrics of a measured spectrum: the peak wavelength, the McCamy CCT
// and the CIE 13.3 Ra, and the measurement summary that carries them.
//
// CCT and Ra rest on the colorimetry facility, which is loaded by the first
// call that needs it (never at start-up) and stays loaded; when it cannot be
// loaded those two figures are absent and the peak is unaffected. No
// function reports an error: a failure inside the facility is an absent
// figure.
#include <cstdint>
#include <optional>
#include <span>

#include "tavrelo/json_text.hpp"

namespace tavrelo::metrics {

// Wavelength at the first largest value (a later equal value does not win),
// taken unchanged; absent when there are no values.
std::optional<double> peak_nm(std::span<const double> wavelengths, std::span<const double> values);

// McCamy (1992) CCT in kelvin, unrounded, from the CIE 1931 xy of the
// spectrum as an emitter; absent for fewer than 2 values, a dark spectrum,
// a non-finite result or an unavailable facility.
std::optional<double> cct_k(std::span<const double> wavelengths, std::span<const double> values);

// CIE 13.3-1995 general colour rendering index, unrounded; absent for fewer
// than 2 values, any failure of the method, a non-finite result or an
// unavailable facility.
std::optional<double> ra(std::span<const double> wavelengths, std::span<const double> values);

// The measurement summary: `peak_nm`, `cct`, `ra`, in that order.
struct Summary {
    std::optional<double> peak_nm;
    std::optional<std::int64_t> cct;  // whole kelvin, ties to even
    std::optional<double> ra;         // 1 decimal, ties to even
};

// The summary of one spectrum: summarise(peak_nm(...), cct_k(...), ra(...)).
Summary describe(std::span<const double> wavelengths, std::span<const double> values);

// The rounding and null rules of the summary: `cct` is null when the CCT is
// absent, exactly 0, not finite, or beyond the 64-bit integer range; `ra` is
// null when Ra is absent, exactly 0 or not finite.
Summary summarise(std::optional<double> peak, std::optional<double> cct,
                  std::optional<double> ra_value);

// {"peak_nm": …, "cct": …, "ra": …} with null for absent figures; `cct` as
// an integer.
json::Json to_json(const Summary& summary);

// Whether the colorimetry facility is loaded (loading it on the first call).
bool facility_available();

// Builds everything describe() needs on its first call (tables, their
// resampling, the Planckian rows; about 1 ms), which the agent does on a
// worker at start rather than in the first measurement.
void warm_up();

// The loader behind facility_available(). The default one builds the tables
// CCT and Ra need and reports whether that worked. Replacing the loader
// forgets the earlier outcome, so the next call loads again: this is how
// the "facility unavailable" path is exercised. Passing nullptr restores
// the default loader.
using FacilityLoader = bool (*)();
void set_facility_loader(FacilityLoader loader);

}  // namespace tavrelo::metrics
