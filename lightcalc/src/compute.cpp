/*
 * Turns a spectrum in mW/m²/nm into a record of light metrics. `compute` converts the values to W,
 * then cuts two slices: one of exactly 401 visible samples, multiplied by index with the weighting
 * tables, and one reaching to FULL_HI for band energies, photon sums and the shape of the curve.
 * The sums carry no step factor, so they rely on samples 1 nm apart. Ratios with a zero divisor
 * become NaN and their keys stay in the record. The colour blocks are merged last, when asked for
 * and available.
 */
#include "lightcalc/compute.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "lightcalc/colour.hpp"
#include "lightcalc/error.hpp"
#include "tavrelo/rounding.hpp"

namespace lightcalc {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// a / b, NaN when b is exactly zero (any other divisor divides normally).
double ratio(double a, double b) {
    return b == 0.0 ? kNaN : a / b;
}

// The upper end is left out so that neighbouring bands can share an edge: 500 nm falls in [500,
// 600) and not in [400, 500), and is counted once.
bool in_range(double nm, double lo, double hi) {
    return lo <= nm && nm < hi;
}

// The two lists run in parallel: e[i] belongs to nm[i].
struct Spectrum {
    std::vector<double> nm;
    std::vector<double> e;  // W/m²/nm
};

// Samples with lo <= λ <= hi, in input order.
Spectrum closed_slice(std::span<const double> nm, std::span<const double> e, double lo, double hi) {
    Spectrum s;
    for (std::size_t i = 0; i < nm.size(); ++i) {
        if (lo <= nm[i] && nm[i] <= hi) {
            s.nm.push_back(nm[i]);
            s.e.push_back(e[i]);
        }
    }
    return s;
}

// Pairs by position, not by wavelength: e[0] must be the 380 nm sample, and more than 401 values
// would read past the table. `compute` checks the count before calling.
double weighted_sum(const std::vector<double>& e, const Table& weights) {
    double sum = 0.0;
    for (std::size_t k = 0; k < e.size(); ++k) {
        sum += e[k] * weights[k];
    }
    return sum;
}

double total(const std::vector<double>& values) {
    double sum = 0.0;
    for (const double v : values) {
        sum += v;
    }
    return sum;
}

double energy(const Spectrum& s, Range r) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.nm.size(); ++i) {
        if (in_range(s.nm[i], r.lo, r.hi)) {
            sum += s.e[i];
        }
    }
    return sum;
}

// Converts each sample before adding, because the photon count of a watt depends on its wavelength
// and cannot be taken from the band's total energy.
double photon_sum(const Spectrum& s, Range r) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.nm.size(); ++i) {
        if (in_range(s.nm[i], r.lo, r.hi)) {
            sum += _photons(s.nm[i], s.e[i]);
        }
    }
    return sum;
}

// The table linearly at `nm`, holding the end values outside 380..780.
double table_at(const Table& table, double nm) {
    // The negated comparison also sends NaN to the first entry, so it never reaches the index cast
    // below.
    if (!(nm > NM_TABLES.front())) {
        return table.front();
    }
    if (!(nm < NM_TABLES.back())) {
        return table.back();
    }
    // With a 1-nm table the whole part of the offset is the index and the rest is the weight:
    // 450.25 nm gives k = 70 and t = 0.25, a quarter of the way from entry 70 to 71. As nm is
    // below 780 here, k + 1 is at most 400.
    const double offset = nm - NM_TABLES.front();
    const auto k = static_cast<std::size_t>(offset);
    const double t = offset - static_cast<double>(k);
    return t == 0.0 ? table[k] : table[k] + (table[k + 1] - table[k]) * t;
}

// Looks the weight up by wavelength, so the slice need not line up with the table as it must for
// weighted_sum.
double yield_photon_flux(const Spectrum& s, const Table& mcr) {
    double sum = 0.0;
    for (std::size_t i = 0; i < s.nm.size(); ++i) {
        if (in_range(s.nm[i], PAR_RANGE.lo, PAR_RANGE.hi)) {
            sum += _photons(s.nm[i], s.e[i]) * table_at(mcr, s.nm[i]);
        }
    }
    return sum;
}

// Needs at least one sample, which the 401-sample check in `compute` ensures.
void add_spectral_shape(Record& rec, const Spectrum& full) {
    const std::size_t p = tavrelo::first_max_index(full.e);
    double sum_nm_e = 0.0;
    for (std::size_t i = 0; i < full.e.size(); ++i) {
        sum_nm_e += full.nm[i] * full.e[i];
    }
    // The contiguous run at or above half the peak that holds the peak; no
    // interpolation between samples.
    const double half = full.e[p] / 2.0;
    // Grows outwards from the peak and stops at the first sample below half, so a second hump
    // behind a dip is not counted. Values 1, 4, 6, 3, 2 at 500 to 504 nm have half = 3 and keep
    // 501 to 503, giving a width of 2 and a centre of 502. In an all-zero spectrum half is 0 and
    // the run takes in the whole slice.
    std::size_t lo = p;
    std::size_t hi = p;
    while (lo > 0 && full.e[lo - 1] >= half) {
        --lo;
    }
    while (hi + 1 < full.e.size() && full.e[hi + 1] >= half) {
        ++hi;
    }
    rec["peak_nm"] = full.nm[p];
    rec["centroid_nm"] = ratio(sum_nm_e, total(full.e));
    // A run of one sample has no measurable width and gives NaN; the centre is then the peak
    // itself.
    rec["half_width_nm"] = hi > lo ? full.nm[hi] - full.nm[lo] : kNaN;
    rec["center_nm"] = (full.nm[hi] + full.nm[lo]) / 2.0;
}

// A key already in the record is overwritten by the block's value.
void merge(Record& rec, const tavrelo::json::Json& block) {
    for (const auto& [key, value] : block.items()) {
        rec[key] = value;
    }
}

}  // namespace

// The result grows in proportion to wavelength: the same power at 700 nm counts 1.75 times as much
// as at 400 nm.
double _photons(double nm, double w_m2_nm) {
    return w_m2_nm * (nm * 1e-9) / (H * C) / NA * 1e6;
}

std::vector<double> _photons(std::span<const double> nm, std::span<const double> w_m2_nm) {
    std::vector<double> out(std::min(nm.size(), w_m2_nm.size()));
    for (std::size_t i = 0; i < out.size(); ++i) {
        out[i] = _photons(nm[i], w_m2_nm[i]);
    }
    return out;
}

// Returns positions in `nm`, not wavelengths, under the same half-open rule as the bands.
std::vector<std::size_t> _sel(std::span<const double> nm, double lo, double hi) {
    std::vector<std::size_t> picked;
    for (std::size_t i = 0; i < nm.size(); ++i) {
        if (in_range(nm[i], lo, hi)) {
            picked.push_back(i);
        }
    }
    return picked;
}

// Uses the shared tables, so the first call may also have to build them.
Record compute(std::span<const double> nm, std::span<const double> mw_m2_nm) {
    return compute(tables(), nm, mw_m2_nm, Blocks::All);
}

Record compute(const Tables& t, std::span<const double> nm, std::span<const double> mw_m2_nm,
               Blocks blocks) {
    // Comes first because closed_slice reads `e` at positions taken from `nm`.
    if (nm.size() != mw_m2_nm.size()) {
        throw Error(Error::Kind::Spectrum, "списки разной длины: " + std::to_string(nm.size()) +
                                               " длин волн и " + std::to_string(mw_m2_nm.size()) +
                                               " значений");
    }
    std::vector<double> e(mw_m2_nm.size());
    std::transform(mw_m2_nm.begin(), mw_m2_nm.end(), e.begin(),
                   [](double mw) { return mw / 1000.0; });
    const Spectrum vis = closed_slice(nm, e, VISIBLE_LO, VISIBLE_HI);
    // This tests the number of samples only; the caller must supply them in ascending order on
    // whole nanometres for the table weights to fit.
    if (vis.nm.size() != TABLE_SIZE) {
        throw Error(Error::Kind::Spectrum,
                    "в диапазоне 380–780 нм должно быть 401 значение с шагом 1 нм, есть " +
                        std::to_string(vis.nm.size()));
    }
    const Spectrum full = closed_slice(nm, e, VISIBLE_LO, FULL_HI);

    Record rec = Record::object();
    const double lux = K_PHOTOPIC * weighted_sum(vis.e, t.VL);
    const double scotopic = K_SCOTOPIC * weighted_sum(vis.e, t.ROD_S026);
    const double mel = weighted_sum(vis.e, t.MEL_S026);
    const double eml = K_EML_S * mel;
    rec["lux"] = lux;
    rec["fc"] = lux / LUX_PER_FC;
    rec["scotopic_lux"] = scotopic;
    rec["sp"] = ratio(scotopic, lux);
    rec["ee"] = total(full.e) / 10.0;
    rec["edi"] = K_EDI * mel;
    rec["eml"] = eml;
    rec["eml_ratio"] = ratio(eml, lux);
    rec["be"] = weighted_sum(vis.e, t.BLU) / 10.0 * K_BE;

    // W/m² over a band to mW/cm²: ×1000 / 10000.
    const double eb = energy(full, BANDS[1].range) / 10.0;
    const double er = energy(full, BANDS[3].range) / 10.0;
    rec["eb"] = eb;
    rec["eg"] = energy(full, BANDS[2].range) / 10.0;
    rec["er"] = er;
    rec["efr"] = energy(full, FR_RANGE) / 10.0;
    rec["ppfd_fr"] = photon_sum(full, FR_RANGE);
    rec["eir"] = energy(full, IR_E_RANGE) / 10.0;
    rec["ppfd_ir"] = photon_sum(full, IR_Q_RANGE);
    rec["par"] = energy(full, PAR_RANGE) / 10.0;

    // Drawn from the slice that starts at VISIBLE_LO, so any part of this band below it adds
    // nothing.
    const double q_uv = photon_sum(full, BANDS[0].range);
    const double q_b = photon_sum(full, BANDS[1].range);
    const double q_g = photon_sum(full, BANDS[2].range);
    const double q_r = photon_sum(full, BANDS[3].range);
    // Leaves out the UV and far-red sums, so the three percentage shares below add up to 100
    // unless ppfd is zero, when they are NaN.
    const double ppfd = q_b + q_g + q_r;
    rec["ppfd"] = ppfd;
    rec["ppfd_uv"] = q_uv;
    rec["ppfd_b"] = q_b;
    rec["ppfd_g"] = q_g;
    rec["ppfd_r"] = q_r;
    rec["kppfv"] = ratio(ppfd, lux / 1000.0);
    rec["erb_ratio"] = ratio(er, eb);
    rec["ypfd"] = yield_photon_flux(full, t.MCR);
    rec["r_ratio"] = ratio(100.0 * q_r, ppfd);
    rec["g_ratio"] = ratio(100.0 * q_g, ppfd);
    rec["b_ratio"] = ratio(100.0 * q_b, ppfd);
    add_spectral_shape(rec, full);

    // The two blocks take different inputs: the visible slice in W for chromaticity, and the
    // caller's own lists in mW for quality, which makes its own cut. Testing `blocks` first avoids
    // loading the facility when colour is not wanted.
    if (blocks == Blocks::All && HAVE_COLOUR()) {
        merge(rec, _chromaticity(vis.nm, vis.e));
        merge(rec, _quality(nm, mw_m2_nm));
    }
    return rec;
}

}  // namespace lightcalc
