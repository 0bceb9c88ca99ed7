// Dominant wavelength and excitation purity (CIE 015:2018, 9.1), our own
// construction on the sampled 380..700 nm spectrum locus.
#include <cmath>
#include <limits>
#include <vector>

#include "lightcalc/colour.hpp"

namespace lightcalc {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kLocusFirstNm = 380.0;
constexpr double kLocusLastNm = 700.0;  // the purple line joins 380 and 700 nm
constexpr double kSingularDet = 1e-12;  // segment (nearly) parallel to the ray
constexpr double kSegmentSlack = 1e-6;  // a crossing this close to an end still counts

struct Point {
    double x, y;
};

struct LocusPoint {
    double nm;
    Point xy;
};

std::vector<LocusPoint> spectrum_locus(const CmfView& cmf) {
    std::vector<LocusPoint> locus;
    for (std::size_t i = 0; i < cmf.x.size() && i < cmf.y.size() && i < cmf.z.size(); ++i) {
        const double nm = cmf.first_nm + cmf.step_nm * static_cast<double>(i);
        const double sum = cmf.x[i] + cmf.y[i] + cmf.z[i];
        if (nm < kLocusFirstNm || nm > kLocusLastNm || !(sum > 0.0)) {
            continue;
        }
        locus.push_back({nm, {cmf.x[i] / sum, cmf.y[i] / sum}});
    }
    return locus;
}

}  // namespace

DominantPurity _dominant_purity(const CmfView& cmf, const Tristimulus& xyz) {
    const double sum = xyz.X + xyz.Y + xyz.Z;
    const Point white{1.0 / 3.0, 1.0 / 3.0};  // illuminant E
    const Point d{xyz.X / sum - white.x, xyz.Y / sum - white.y};
    const std::vector<LocusPoint> locus = spectrum_locus(cmf);

    // The ray white + s·d meets the segment L_i + t·(L_i+1 − L_i).
    double best_s = kNaN;
    double dominant = kNaN;
    for (std::size_t i = 0; i + 1 < locus.size(); ++i) {
        const Point q1{locus[i].xy.x - white.x, locus[i].xy.y - white.y};
        const Point q2{locus[i + 1].xy.x - locus[i].xy.x, locus[i + 1].xy.y - locus[i].xy.y};
        const double det = d.y * q2.x - d.x * q2.y;
        if (!(std::abs(det) >= kSingularDet)) {
            continue;
        }
        const double s = (q2.x * q1.y - q1.x * q2.y) / det;
        const double t = (d.x * q1.y - d.y * q1.x) / det;
        if (!(s > 0.0) || !(t >= -kSegmentSlack && t <= 1.0 + kSegmentSlack)) {
            continue;
        }
        if (std::isnan(best_s) || s < best_s) {
            best_s = s;
            dominant = locus[i].nm + t * (locus[i + 1].nm - locus[i].nm);
        }
    }
    if (std::isnan(dominant)) {
        return {kNaN, kNaN};
    }
    // Purity against the locus sample nearest the dominant wavelength (the
    // lower one on a tie), not against the exact crossing.
    const LocusPoint* nearest = &locus.front();
    for (const LocusPoint& point : locus) {
        if (std::abs(point.nm - dominant) < std::abs(nearest->nm - dominant)) {
            nearest = &point;
        }
    }
    const double p = std::hypot(nearest->xy.x - white.x, nearest->xy.y - white.y);
    const double purity = p == 0.0 ? kNaN : std::hypot(d.x, d.y) / p * 100.0;
    return {dominant, purity};
}

}  // namespace lightcalc
