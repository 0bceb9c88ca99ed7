/*
 * Turns a measured spectrum into the figures and chart data shown for it. analyse() prepares the
 * samples, reads the summary figures out of the record lightcalc computes, and then asks
 * colorimetry directly for R9 and the TM-30 hue data. Chromaticity is the one figure it insists
 * on; the others stay empty when they can't be had. chromaticity_of() is the short way to the
 * colour point alone.
 */
#include "tavrelo/ui/pages/measurement_analysis.hpp"

#include <cmath>
#include <stdexcept>

#include "colorimetry/chromaticity.hpp"
#include "colorimetry/colour_rendering.hpp"
#include "colorimetry/spectral_distribution.hpp"
#include "colorimetry/tm30.hpp"
#include "colorimetry/tristimulus.hpp"
#include "lightcalc/compute.hpp"
#include "spectrum_io/spectrum_file.hpp"
#include "tavrelo/json_text.hpp"

namespace tavrelo {
namespace {

// The list of indices counts from zero: R1 is at 0, so R9 is at 8.
constexpr std::size_t kR9 = 8;

// A finite number of the record, none for null, NaN or a missing key.
std::optional<double> figure(const json::Json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number())
        return std::nullopt;
    const double value = it->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

}  // namespace

Analysis analyse(const std::vector<double>& nm, const std::vector<double>& values) {
    const spectrum_io::PreparedSpectrum prepared = spectrum_io::prepare_for_compute(nm, values);
    const json::Json record = lightcalc::compute(prepared.nm, prepared.values);
    Analysis out;
    out.record_text = json::dump_one_line(record);
    const auto x = figure(record, "x");
    const auto y = figure(record, "y");
    // Throws instead of returning a half-filled result, as xy and uv1976 are plain values with no
    // empty state.
    if (!x || !y)
        throw std::runtime_error("нет цветности: спектр тёмный или без видимой части");
    out.xy = {*x, *y};
    out.uv1976 = colour_views::uv1976_of(out.xy);
    out.cct_k = figure(record, "cct");
    out.duv = figure(record, "duv");
    out.ra = figure(record, "ra");
    out.rf = figure(record, "rf");
    out.rg = figure(record, "rg");
    out.qa = figure(record, "cqs");
    out.ssi = figure(record, "ssi");
    const auto edi = figure(record, "edi");
    const auto lux = figure(record, "lux");
    // The check on lux keeps a dark reading from dividing by zero. An edi of 80 at 100 lux gives a
    // ratio of 0.8.
    if (edi && lux && *lux > 0.0)
        out.melanopic_ratio = *edi / *lux;

    // Built from the prepared samples, the same ones the record was computed from. If they are
    // refused, the record's figures are still returned, without R9 and TM-30.
    const auto sd = colorimetry::SpectralDistribution::from_samples(prepared.nm, prepared.values);
    if (!sd)
        return out;
    if (const auto cr = colorimetry::colour_rendering(*sd))
        out.r9 = cr->r[kR9];
    if (const auto tm30 = colorimetry::tm30(*sd)) {
        out.has_tm30 = true;
        out.rf_hj = tm30->rf_hj;
        out.rcs_hj = tm30->rcs_hj;
        out.rhs_hj = tm30->rhs_hj;
    }
    return out;
}

// Unlike analyse(), takes the samples as given, without preparing them, and answers a failed step
// with no value instead of an exception.
std::optional<colour_views::Point> chromaticity_of(const std::vector<double>& nm,
                                                   const std::vector<double>& values) {
    const auto sd = colorimetry::SpectralDistribution::from_samples(nm, values);
    if (!sd)
        return std::nullopt;
    const auto xyz = colorimetry::tristimulus_emitter(*sd);
    if (!xyz)
        return std::nullopt;
    const auto xy = colorimetry::xy_from(*xyz);
    if (!xy)
        return std::nullopt;
    return colour_views::Point{xy->x, xy->y};
}

}  // namespace tavrelo
