#pragma once
// The spectrum chart's arithmetic, apart from painting: which wavelength
// window the chart shows, where its grid lines go and what its texts say.
// Free functions over values, so that tests and the self-test check them
// without a display.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrelo::chart {

// A wavelength interval in nm.
struct Interval {
    double lo = 380.0;
    double hi = 780.0;
    bool operator==(const Interval&) const = default;
};

// The window before any data, and the "visible" and "wide" presets.
inline constexpr Interval kDefaultWindow{380.0, 780.0};
inline constexpr Interval kVisiblePreset{380.0, 780.0};
inline constexpr Interval kWidePreset{250.0, 1050.0};
// A preset that overlaps the data by less than this shows the data instead.
inline constexpr double kMinOverlapNm = 100.0;

// "auto", "visible" or "wide"; any other name counts as "auto".
std::string normalise_range_mode(std::string_view mode);

// The view window and the edge hints: data beyond the window on the left
// (`below`) or right (`above`).
struct View {
    Interval window = kDefaultWindow;
    bool below = false;
    bool above = false;
    bool operator==(const View&) const = default;
};

// The window for preset `mode` over data spanning `data` (none: no data yet).
View view_for(std::string_view mode, std::optional<Interval> data);

// The wavelength of the first largest value, none for no values.
std::optional<double> metrics_peak(std::span<const double> nm, std::span<const double> vals);

// Grid wavelengths for the window: every 100 nm over a span above 500 nm,
// else every 50 nm, strictly above lo and below hi - 1.
std::vector<double> grid_ticks(Interval window);

// Whether a grid label centred at `x` and `width` pixels wide keeps `gap`
// pixels clear of the edge labels, the left one ending at `left_end` and
// the right one starting at `right_start` ("380 нм" over "400" reads as
// neither). A label that does not fit is left out; its line stays.
bool grid_label_fits(double x, double width, double left_end, double right_start, double gap = 4.0);

// A wavelength with no decimals, exact ties to even ("453").
std::string nm_text(double nm);

// x of wavelength `nm` in a chart `width` pixels wide (5 px margins).
double x_of(double nm, Interval window, double width);

// y of `value` in a chart `height` pixels high, full scale `vmax`.
double y_of(double value, double vmax, double height);

// A point of a curve on the chart, in pixels.
struct PixelPoint {
    double x = 0.0;
    double y = 0.0;
};

// How far a point left out of a curve may lie from the line drawn in its
// place: a tenth of a pixel changes a few edge pixels of the antialiased
// stroke by a few levels, which the eye does not see.
inline constexpr double kSimplifyTolerancePx = 0.1;

// The points a polyline keeps when every point left out lies within
// `tolerance` pixels of the segment drawn instead (Douglas–Peucker); the
// indices ascend, the first and last always among them. A smooth spectrum
// of 2,000 points keeps about 60 at a tenth of a pixel, and its 2 px
// antialiased stroke costs a tenth as much; a noisy one keeps what it needs.
// With a non-finite point every point is kept.
std::vector<std::size_t> simplified(std::span<const PixelPoint> points, double tolerance);

// Throws std::runtime_error naming the first rule that does not hold.
void self_check();

}  // namespace tavrelo::chart
