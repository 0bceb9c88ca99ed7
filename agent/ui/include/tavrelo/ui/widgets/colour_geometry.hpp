#pragma once
// The drawings of the measurement analysis, apart from painting: the CIE
// 1931 x,y and 1976 u′,v′ diagrams (spectral locus, Planckian locus,
// isotemperature lines), and the ANSI/IES TM-30 colour vector graphic.
// Free functions over values, tested without a display.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace tavrelo::colour_views {

struct Point {
    double x = 0.0;
    double y = 0.0;
};

enum class Diagram {
    Xy1931,  // CIE 1931 x, y
    Uv1976,  // CIE 1976 u′, v′
};

// u′, v′ of a 1931 chromaticity.
Point uv1976_of(Point xy);
// A 1931 chromaticity in the coordinates of `diagram`.
Point on_diagram(Point xy, Diagram diagram);

// The spectral locus of the 2° observer from 380 to 700 nm in 1 nm steps
// (beyond 700 nm it stays on one point), in the diagram's coordinates. The
// purple line closes it from the last point back to the first.
std::vector<Point> spectral_locus(Diagram diagram);

// The chromaticity of a blackbody at `kelvin`, 2° observer, 360..830 nm.
Point planck_xy(double kelvin);

// The Planckian locus from `from_k` to `to_k`, evenly in mired so that the
// curve is as smooth at 1,000 K as at 20,000 K.
std::vector<Point> planckian_locus(Diagram diagram, double from_k = 1000.0, double to_k = 20000.0,
                                   int points = 200);

// The temperatures the diagram marks with isotemperature lines.
inline constexpr std::array<double, 7> kIsotemperatureKelvin = {2000, 2700, 3000, 4000,
                                                                5000, 6500, 10000};

// One isotemperature line: every point on it has the CCT `kelvin`; its ends
// lie at Duv −duv (`low`) and +duv (`high`), measured in CIE 1960 u, v
// across the Planckian locus.
struct Isotemperature {
    double kelvin = 0.0;
    Point low;
    Point high;
};
Isotemperature isotemperature_line(double kelvin, Diagram diagram, double duv = 0.02);

// An approximate display colour of a chromaticity: linear sRGB of X = x/y,
// Y = 1, Z = (1 − x − y)/y, clipped at zero, scaled so that the largest
// channel is full, then sRGB-encoded. 0xRRGGBB.
std::uint32_t display_colour(Point xy);

// The TM-30 colour vector graphic, normalised to the reference: the
// reference's bin averages on the unit circle at the bins' centre angles
// (22.5° j + 11.25°), the test's at the reference point shifted by the
// bin's chroma shift (radially) and hue shift (tangentially).
inline constexpr std::size_t kHueBins = 16;
struct VectorGraphic {
    std::array<Point, kHueBins> reference;
    std::array<Point, kHueBins> test;
};
// `rcs_percent` as TM-30 states Rcs,hj (in %), `rhs` as Rhs,hj (a fraction).
VectorGraphic vector_graphic(std::span<const double, kHueBins> rcs_percent,
                             std::span<const double, kHueBins> rhs);

// The colours TM-30 gives its 16 hue bins (0xRRGGBB), bin 1 first.
extern const std::array<std::uint32_t, kHueBins> kHueBinColours;

}  // namespace tavrelo::colour_views
