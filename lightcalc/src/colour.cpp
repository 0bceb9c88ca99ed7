// The colorimetric blocks on our colorimetry facility.
#include "lightcalc/colour.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>

#include "colorimetry/cct.hpp"
#include "colorimetry/colour_rendering.hpp"
#include "colorimetry/cqs.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/self_check.hpp"
#include "colorimetry/spectral_distribution.hpp"
#include "colorimetry/ssi.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tm30.hpp"
#include "tavrelo/rounding.hpp"

namespace lightcalc {
namespace {

using tavrelo::json::Json;

// Marks a chromaticity value that has no answer, so the key stays in the block.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// SSI is defined for references strictly between these temperatures; the
// Planckian reference gives way to the D series at 4000 K, where the CIE
// daylight locus begins (CIE 015:2018).
constexpr double kSsiMinK = 1000.0;
constexpr double kSsiMaxK = 20000.0;
constexpr double kDaylightFromK = 4000.0;

// Entry i of the observer table is taken to stand at kFirstNm + i nm, hence the fixed step of 1.0.
CmfView view_of(const colorimetry::Cmf& cmf) {
    return {static_cast<double>(colorimetry::Cmf::kFirstNm), 1.0, cmf.x, cmf.y, cmf.z};
}

// The spectrum at `at` by linear interpolation, zero outside its own first
// to last wavelength (no holding of end values).
double value_at(std::span<const double> nm, std::span<const double> e, double at) {
    // The empty test comes first because front() and back() need at least one element.
    if (nm.empty() || at < nm.front() || at > nm.back()) {
        return 0.0;
    }
    // Finds the first sample strictly above `at`, so the wavelengths must ascend. For samples 2.0
    // at 500 nm and 4.0 at 505 nm, `at` = 501 gives j = 1, t = 0.2 and the result 2.4. An `at`
    // equal to a sample gives t = 0 and that sample's own value.
    const auto upper = std::upper_bound(nm.begin(), nm.end(), at);
    if (upper == nm.end()) {
        return e[nm.size() - 1];  // at == last wavelength
    }
    const auto j = static_cast<std::size_t>(upper - nm.begin());
    // In ascending wavelengths j is at least 1 here, since `at` is not below the first one; the
    // test keeps j - 1 from wrapping round.
    if (j == 0) {
        return e[0];
    }
    const double t = (at - nm[j - 1]) / (nm[j] - nm[j - 1]);
    return e[j - 1] + (e[j] - e[j - 1]) * t;
}

// Plain sums over the observer's 380..780 nm entries; no scale factor, only
// the ratios of X, Y, Z are used.
Tristimulus xyz_from(const CmfView& cmf, std::span<const double> nm, std::span<const double> e) {
    Tristimulus xyz{0.0, 0.0, 0.0};
    for (std::size_t i = 0; i < cmf.x.size(); ++i) {
        const double w = cmf.first_nm + cmf.step_nm * static_cast<double>(i);
        // Both ends count. Observer entries outside the range are dropped even when the spectrum
        // has samples there.
        if (w < 380.0 || w > 780.0) {
            continue;
        }
        const double v = value_at(nm, e, w);
        xyz.X += v * cmf.x[i];
        xyz.Y += v * cmf.y[i];
        xyz.Z += v * cmf.z[i];
    }
    return xyz;
}

// Gives a spectrum without usable light the listed keys with NaN, where a missing facility gives
// an empty object instead.
Json dark_block() {
    Json block = Json::object();
    for (const char* key : DARK_CHROMATICITY_KEYS) {
        block[key] = kNaN;
    }
    return block;
}

// Only the lists are rounded here; the single numbers of the quality block are stored as they
// come.
Json rounded_list(std::span<const double> values) {
    Json list = Json::array();
    for (const double v : values) {
        list.push_back(tavrelo::round_to(v, 2));
    }
    return list;
}

// Turns a failed self-check into false, so that a broken facility leaves the colour blocks out
// instead of making the whole calculation fail.
bool load_facility() {
    try {
        colorimetry::self_check();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Without a TM-30 result nothing is written, and the missing "tm30_cct" then makes add_ssi stop as
// well.
void add_tm30(Json& block, const colorimetry::SpectralDistribution& test) {
    const auto tm = colorimetry::tm30(test);
    if (!tm) {
        return;
    }
    block["rf"] = tm->rf;
    block["rg"] = tm->rg;
    block["tm30_cct"] = tm->cct_k;
    block["tm30_duv"] = tm->duv;
    block["tm30_hue_rfs"] = rounded_list(tm->rf_hj);
    block["tm30_hue_rcs"] = rounded_list(tm->rcs_hj);
    block["tm30_hue_rs"] = rounded_list(tm->rf_ces);
}

// Has to run after add_tm30, whose "tm30_cct" sets the temperature of the reference. If any step
// yields nothing, "ssi" is left out of the block.
void add_ssi(Json& block, const colorimetry::SpectralDistribution& test) {
    if (!block.contains("tm30_cct")) {
        return;
    }
    const auto reference = _ssi_reference(block["tm30_cct"].get<double>());
    if (!reference) {
        return;
    }
    const auto ref_sd =
        colorimetry::SpectralDistribution::from_samples(reference->nm, reference->values);
    if (!ref_sd) {
        return;
    }
    const auto ssi = colorimetry::spectral_similarity_index(test, *ref_sd);
    if (ssi) {
        block["ssi"] = static_cast<double>(*ssi);
    }
}

}  // namespace

// The static local runs the self-check once, on the first call, with thread-safe initialisation;
// later calls return the stored answer, even if it was false.
bool HAVE_COLOUR() {
    static const bool loaded = load_facility();
    return loaded;
}

// Works from ratios of tristimulus sums, so the scale of the input values cancels out. The
// 2-degree observer feeds everything except x10 and y10.
Json _chromaticity(std::span<const double> nm, std::span<const double> w_m2_nm) {
    if (!HAVE_COLOUR()) {
        return Json::object();
    }
    const CmfView cmf2 = view_of(colorimetry::cmf(colorimetry::Observer::cie1931_2deg));
    const CmfView cmf10 = view_of(colorimetry::cmf(colorimetry::Observer::cie1964_10deg));
    const Tristimulus t2 = xyz_from(cmf2, nm, w_m2_nm);
    const Tristimulus t10 = xyz_from(cmf10, nm, w_m2_nm);
    const double s2 = t2.X + t2.Y + t2.Z;
    const double s10 = t10.X + t10.Y + t10.Z;
    // Written as a negated comparison so that a NaN sum is caught along with zero and negative
    // ones. One bad sum turns the whole block dark, which keeps the divisions below defined.
    if (!(s2 > 0.0) || !(s10 > 0.0)) {
        return dark_block();
    }
    const double x = t2.X / s2;
    const double y = t2.Y / s2;
    const double uv_denominator = t2.X + 15.0 * t2.Y + 3.0 * t2.Z;
    const double u = 4.0 * t2.X / uv_denominator;
    const double v = 6.0 * t2.Y / uv_denominator;
    // The same chromaticity in the 1976 scale, where u' equals u and v' is 1.5 times v. For X = Y
    // = Z, x = y = 1/3 gives a denominator of 6.333, up = 0.2105 and vp = 0.4737, against u = 4/19
    // and v = 6/19 = 0.3158.
    const double upvp_denominator = -2.0 * x + 12.0 * y + 3.0;

    Json block = Json::object();
    block["x"] = x;
    block["y"] = y;
    block["x10"] = t10.X / s10;
    block["y10"] = t10.Y / s10;
    block["u"] = u;
    block["v"] = v;
    block["up"] = 4.0 * x / upvp_denominator;
    block["vp"] = 9.0 * y / upvp_denominator;
    // Takes the 1960 u and v, not up and vp. When no temperature is found, cct and duv become NaN
    // together.
    const auto ohno = colorimetry::cct_ohno(colorimetry::Uv{u, v});
    block["cct"] = ohno ? ohno->cct_k : kNaN;
    block["duv"] = ohno ? ohno->duv : kNaN;
    const DominantPurity dp = _dominant_purity(cmf2, t2);
    block["dominant_nm"] = dp.dominant_nm;
    block["purity_pct"] = dp.purity_pct;
    return block;
}

// Unlike the chromaticity block, a metric that cannot be had is left out here, not set to NaN, and
// does not stop the ones after it.
Json _quality(std::span<const double> nm, std::span<const double> mw_m2_nm) {
    Json block = Json::object();
    if (!HAVE_COLOUR()) {
        return block;
    }
    std::vector<double> test_nm;
    std::vector<double> test_values;
    // Stops at the shorter list, and keeps 380 and 780 nm themselves.
    for (std::size_t i = 0; i < nm.size() && i < mw_m2_nm.size(); ++i) {
        if (nm[i] >= 380.0 && nm[i] <= 780.0) {
            test_nm.push_back(nm[i]);
            test_values.push_back(mw_m2_nm[i]);
        }
    }
    const auto test = colorimetry::SpectralDistribution::from_samples(test_nm, test_values);
    if (!test) {
        return block;
    }
    if (const auto cr = colorimetry::colour_rendering(*test)) {
        block["ra"] = cr->ra;
    }
    if (const auto q = colorimetry::cqs(*test)) {
        block["cqs"] = q->qa;
    }
    add_tm30(block, *test);
    add_ssi(block, *test);
    return block;
}

// Both limits are excluded, and the negated test also turns away NaN. A temperature of 3999 K gets
// the Planckian reference, 4000 K already the daylight one.
std::optional<SsiReferenceSpectrum> _ssi_reference(double cct_k) {
    if (!HAVE_COLOUR() || !(cct_k > kSsiMinK && cct_k < kSsiMaxK)) {
        return std::nullopt;
    }
    SsiReferenceSpectrum ref;
    if (cct_k < kDaylightFromK) {
        // A Planckian radiator over the CIE 13.3 range at 1 nm.
        const colorimetry::Grid grid = colorimetry::kGrid360To780;
        const auto spd = colorimetry::planck_spd(cct_k, grid);
        if (!spd) {
            return std::nullopt;
        }
        ref.kind = SsiReference::Planckian;
        ref.values = *spd;
        // The wavelengths come from the grid the radiator was computed on, so they pair with the
        // values by index.
        for (std::size_t i = 0; i < grid.size(); ++i) {
            ref.nm.push_back(grid.nm_at(i));
        }
    } else {
        // The D series on its native 300..830 nm at 5 nm (CIE 015:2018).
        const auto spd = colorimetry::daylight_spd_5nm(cct_k);
        if (!spd) {
            return std::nullopt;
        }
        ref.kind = SsiReference::Daylight;
        ref.values = *spd;
        for (std::size_t i = 0; i < ref.values.size(); ++i) {
            // Index 0 stands at 300 nm and index 106 at 830 nm.
            ref.nm.push_back(300.0 + 5.0 * static_cast<double>(i));
        }
    }
    return ref;
}

}  // namespace lightcalc
