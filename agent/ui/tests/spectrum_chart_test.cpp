// The chart's window, hints, grid and texts, and its painting of odd data.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "tavrelo/ui/widgets/spectrum_geometry.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"

namespace tavrelo::chart {
namespace {

// Each row gives a preset name and the data's range, and expects the resulting window with two
// hint flags. A preset needs enough data inside it: 230-450 nm shares only 70 nm (380 to 450) with
// the visible window, so the data's own range is used, while the 200 nm it shares with the wide
// window keep that preset.
TEST(SpectrumWindow, PresetsFallBackAndHintAsTheDataDemands) {
    const struct {
        const char* what;
        const char* mode;
        std::optional<Interval> data;
        // The first flag is true where the data end at 450 nm in a window reaching 1050, yet false
        // where they merely start 130 nm late. The second is true where the data run 270 nm past
        // the visible window, and stays false for an excess of 0.9 nm.
        View view;
    } cases[] = {
        {"no data", "wide", std::nullopt, {{380.0, 780.0}, false, false}},
        {"Pro, visible", "visible", Interval{380.0, 1050.0}, {{380.0, 780.0}, false, true}},
        {"UV, visible: 70 nm overlap", "visible", Interval{230.0, 450.0},
         {{230.0, 450.0}, false, false}},
        {"UV, wide", "wide", Interval{230.0, 450.0}, {{250.0, 1050.0}, true, false}},
        {"Pro, wide", "wide", Interval{380.0, 1050.0}, {{250.0, 1050.0}, false, false}},
        {"Pro, auto", "auto", Interval{380.0, 1050.0}, {{380.0, 1050.0}, false, false}},
        {"unknown name is auto", "zoom", Interval{380.0, 1050.0}, {{380.0, 1050.0}, false, false}},
        {"no overlap at all", "visible", Interval{1100.0, 1300.0},
         {{1100.0, 1300.0}, false, false}},
        {"within the 1 nm slack", "visible", Interval{379.5, 780.9}, {{380.0, 780.0}, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(view_for(c.mode, c.data), c.view) << c.what;
}

TEST(SpectrumWindow, AGridLabelUnderAnEdgeLabelIsLeftOut) {
    // A 600 px chart over 380-780 nm: "380 нм" ends at 45 px, "780 нм"
    // starts at 550 px; grid labels are 18 px wide.
    struct Case {
        double nm;
        bool shown;
    };
    // With 5 px margins the labels fall at x 34.5, 108.25, 477 and 550.75. The first lies left of
    // where the left edge label ends (45) and the last is past the start of the right one (550);
    // the middle two are more than 60 px clear.
    const Case cases[] = {{400, false}, {450, true}, {700, true}, {750, false}};
    for (const Case& c : cases) {
        const double x = x_of(c.nm, {380.0, 780.0}, 600.0);
        EXPECT_EQ(grid_label_fits(x, 18.0, 45.0, 550.0), c.shown) << c.nm << " nm at x " << x;
    }
    EXPECT_FALSE(grid_label_fits(100.0, 18.0, 88.0, 550.0)) << "within the gap";
    // The last argument is the gap to keep from the edge labels. With none demanded the same
    // position passes, so the gap alone ruled it out above.
    EXPECT_TRUE(grid_label_fits(100.0, 18.0, 88.0, 550.0, 0.0));
}

TEST(SpectrumWindow, GridStepsAndFirstLine) {
    // Spans of 400 and 220 nm get lines every 50 nm, a span of 670 nm every 100 nm.
    EXPECT_EQ(grid_ticks({380.0, 780.0}),
              (std::vector<double>{400, 450, 500, 550, 600, 650, 700, 750}));
    EXPECT_EQ(grid_ticks({380.0, 1050.0}),
              (std::vector<double>{400, 500, 600, 700, 800, 900, 1000}));
    EXPECT_EQ(grid_ticks({230.0, 450.0}), (std::vector<double>{250, 300, 350, 400}));
    // 400 is a multiple of the step too, but it coincides with the window's lower edge and gets no
    // line. At the upper end a line must lie more than 1 nm inside: 450 < 452 - 1.
    EXPECT_EQ(grid_ticks({400.0, 452.0}), (std::vector<double>{450}));
    EXPECT_EQ(grid_ticks({400.0, 451.0}), std::vector<double>{}) << "450 is not below 451 - 1";
    EXPECT_TRUE(grid_ticks({500.0, 500.0}).empty());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Comparisons with NaN are false, so a window with such an edge has to yield an empty list
    // rather than rely on a loop bound.
    EXPECT_TRUE(grid_ticks({nan, 780.0}).empty());
}

TEST(SpectrumWindow, PeakIsTheFirstLargestAndTextsRoundToEven) {
    const std::vector<double> nm{450.0, 453.0, 460.0};
    // 453 and 460 nm tie at 1.0 and the earlier one wins.
    EXPECT_EQ(metrics_peak(nm, std::vector<double>{0.5, 1.0, 1.0}), 453.0);
    // Values may be missing while wavelengths are present; that means no peak, not a peak at the
    // first wavelength.
    EXPECT_EQ(metrics_peak(nm, std::vector<double>{}), std::nullopt);
    // Exact halves go to the even neighbour, so 452.5 goes down and 453.5 goes up; other fractions
    // round to the nearest.
    EXPECT_EQ(nm_text(452.5), "452");
    EXPECT_EQ(nm_text(453.5), "454");
    EXPECT_EQ(nm_text(1049.6), "1050");
    EXPECT_EQ(y_of(0.0, 1.0, 200.0), 176.0) << "zero values lie at h - 24";
    // The window spans the width less 5 px on each side: 410 px leave 400 px for 400 nm, so the
    // edges land on 5 and 405 exactly and can be compared without a tolerance.
    EXPECT_EQ(x_of(380.0, {380.0, 780.0}, 410.0), 5.0);
    EXPECT_EQ(x_of(780.0, {380.0, 780.0}, 410.0), 405.0);
    EXPECT_NO_THROW(self_check());
}

// Painting must cope with whatever a device sends: nothing, one point,
// zeros, NaN, a single wavelength.
TEST(SpectrumView, PaintsOddSpectraWithoutFailing) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        std::vector<double> nm;
        std::vector<double> vals;
    } spectra[] = {
        {{}, {}},
        {{500.0}, {1.0}},
        {{400.0, 500.0, 600.0}, {0.0, 0.0, 0.0}},
        {{400.0, 500.0, 600.0}, {nan, 1.0, -1.0}},
        {{500.0, 500.0}, {1.0, 2.0}},
    };
    for (const auto& s : spectra) {
        // A fresh view for each spectrum keeps one odd input from affecting the next. The widget
        // is never shown, so its size is set by hand before rendering.
        SpectrumView view;
        view.resize(400, 200);
        view.set_spectrum(s.nm, s.vals);
        QImage image(view.size(), QImage::Format_ARGB32);
        view.render(&image);
        EXPECT_FALSE(image.isNull());
    }
}

TEST(SpectrumView, KeepsTheDataRangeForHintsAndFollowsThePreset) {
    SpectrumView view;
    std::vector<double> nm;
    std::vector<double> vals;
    // Whole steps from 230 are exact in a double, so the loop reaches 450 itself and the
    // comparison with 300.0 below matches exactly one point.
    for (double x = 230.0; x <= 450.0; x += 1.0) {
        nm.push_back(x);
        vals.push_back(x == 300.0 ? 2.0 : 1.0);
    }
    view.set_spectrum(nm, vals);
    EXPECT_EQ(view.peak(), 300.0);
    view.set_range_mode("wide");
    EXPECT_EQ(view.view(), (View{{250.0, 1050.0}, true, false}));
    // An unknown name is stored as auto, not as given. The window returns to 230-450 nm without
    // the spectrum being set again, so the view must remember the data's range across preset
    // changes.
    view.set_range_mode("bogus");
    EXPECT_EQ(view.range_mode(), "auto");
    EXPECT_EQ(view.view(), (View{{230.0, 450.0}, false, false}));
}

// Whether an antialiased pixel is mostly `colour` rather than the background.
bool drawn_in(QColor pixel, QColor colour, QColor background) {
    const auto distance = [](QColor a, QColor b) {
        return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
               std::abs(a.blue() - b.blue());
    };
    // A pixel counts when it is nearer to the colour than half the way from the background. On
    // white, 0xe03131 is 31 + 206 + 206 = 443 away, so a 60 % blend (distance about 177) counts
    // and a 40 % blend (about 266) does not. A colour equal to the background never counts.
    return 2 * distance(pixel, colour) < distance(background, colour);
}

// The highest row where `colour` is drawn within columns [x0, x1), or -1.
int top_row_of(const QImage& image, QColor colour, int x0, int x1) {
    // The top right pixel serves as the background sample, so nothing may be drawn in that corner
    // of the image passed in.
    const QColor background = image.pixelColor(image.width() - 1, 0);
    for (int y = 0; y < image.height(); ++y)
        for (int x = x0; x < x1; ++x)
            if (drawn_in(image.pixelColor(x, y), colour, background))
                return y;
    return -1;
}

// Two measurements a hundredfold apart: each reaches the top when scaled to
// its own peak, the weak one stays near the base line when they share one;
// the legend shows both colours at the top left.
TEST(SpectrumView, OverlaysScaleToTheirOwnPeakOnlyWhenNormalised) {
    const QColor strong_colour(0xe0, 0x31, 0x31);
    const QColor weak_colour(0x2f, 0x9e, 0x44);
    std::vector<double> nm;
    std::vector<double> strong;
    std::vector<double> weak;
    for (int i = 0; i <= 400; ++i) {
        nm.push_back(380.0 + i);
        // Side by side, so that neither hides the other: 450..520 and 600..680 nm.
        strong.push_back(100.0 * (i > 70 && i < 140 ? 1.0 : 0.1));
        weak.push_back(i > 220 && i < 300 ? 1.0 : 0.1);
    }
    SpectrumView view;
    const QSize size(600, 300);
    // Both pictures come from the same view and curves; only the scaling flag differs, so any
    // change between them is due to it.
    const auto draw = [&](bool normalise) {
        view.set_curves({{nm, strong, strong_colour, QStringLiteral("12:00:01")},
                         {nm, weak, weak_colour, QStringLiteral("12:00:02")}},
                        normalise);
        return view.to_image(size);
    };
    EXPECT_EQ(view.curve_count(), 0);
    const QImage shared = draw(false);
    EXPECT_EQ(view.curve_count(), 2);
    EXPECT_FALSE(view.peak()) << "no single peak over several curves";
    const QImage own = draw(true);
    EXPECT_TRUE(view.normalised());

    // Columns over each bump (x = 5 + (nm - 380) / 400 * 590), clear of the legend.
    const auto columns_of = [](double lo_nm, double hi_nm) {
        // The 590 is the 600 px image width less both margins; it has to change along with the
        // size above.
        return std::pair(static_cast<int>(5 + (lo_nm - 380) / 400 * 590),
                         static_cast<int>(5 + (hi_nm - 380) / 400 * 590));
    };
    // Columns 167 to 203 and 344 to 431 stay inside the bumps at 451-519 and 601-679 nm, away from
    // their steep flanks.
    const auto [s0, s1] = columns_of(490, 515);  // right of the legend
    const auto [w0, w1] = columns_of(610, 670);
    const int base = size.height() - 18;
    const int strong_top = top_row_of(own, strong_colour, s0, s1);
    // Without this, two curves that were both missing would give -1 each and pass the comparison
    // that follows.
    ASSERT_GE(strong_top, 0);
    EXPECT_LE(std::abs(top_row_of(own, weak_colour, w0, w1) - strong_top), 2);
    // The strong curve sets the shared maximum, so its height is the same in both modes.
    EXPECT_EQ(top_row_of(shared, strong_colour, s0, s1), strong_top);
    // On the shared scale the weak bump is 1 of 100 and barely leaves the zero line, so its top
    // must lie below row 282 - 20 = 262.
    EXPECT_GT(top_row_of(shared, weak_colour, w0, w1), base - 20) << "weak curve keeps its scale";
    // The legend's band above the curves, left of both bumps.
    const QImage legend = shared.copy(0, 0, 100, 16);
    for (const QColor colour : {strong_colour, weak_colour})
        EXPECT_GE(top_row_of(legend, colour, 0, legend.width()), 0) << "a swatch in the legend";
}

// Squared distance from `p` to the segment from `a` to `b`.
double segment_distance2(PixelPoint p, PixelPoint a, PixelPoint b) {
    const double dx = b.x - a.x, dy = b.y - a.y;
    const double len2 = dx * dx + dy * dy;
    // The projection is clamped to the segment, so a point beyond an end is measured to that end:
    // from (7, 4) to the segment (0, 0)-(4, 0), t is 1.75 cut to 1 and the result is 9 + 16 = 25.
    // A segment of no length is measured to its start.
    const double t =
        len2 > 0.0 ? std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / len2, 0.0, 1.0) : 0.0;
    const double ex = p.x - a.x - t * dx, ey = p.y - a.y - t * dy;
    return ex * ex + ey * ey;
}

std::vector<PixelPoint> curve(int n, const std::function<double(double)>& y) {
    // Points lie 0.45 px apart, denser than pixels, so 2000 of them cover about 900 px.
    std::vector<PixelPoint> points;
    for (int i = 0; i < n; ++i)
        points.push_back({i * 0.45, y(i * 0.45)});
    return points;
}

TEST(SpectrumSimplify, KeepsThePointsThePictureNeeds) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The step falls between points 44 (x 19.8) and 45 (x 20.25); with both ends that makes four
    // kept points.
    const struct {
        const char* what;
        std::vector<PixelPoint> points;
        std::size_t kept;
    } cases[] = {
        {"a straight slope keeps its ends", curve(100, [](double x) { return 3.0 + 0.5 * x; }), 2},
        {"a step keeps its corners", curve(100, [](double x) { return x < 20.0 ? 100.0 : 40.0; }),
         4},
        {"a zigzag of 1 px keeps every point",
         curve(50, [](double x) { return static_cast<int>(x / 0.45 + 0.5) % 2 == 0 ? 0.0 : 1.0; }),
         50},
        {"a ripple of 0.05 px is a line", curve(50, [](double x) { return 0.05 * std::sin(x); }),
         2},
        {"a non-finite point keeps every point", {{0, 0}, {1, 0}, {2, nan}, {3, 0}, {4, 0}}, 5},
        {"two points", {{0, 0}, {1, 1}}, 2},
        {"none", {}, 0},
    };
    for (const auto& c : cases) {
        // The result holds indices into the points, not the points themselves.
        const std::vector<std::size_t> kept = simplified(c.points, kSimplifyTolerancePx);
        EXPECT_EQ(kept.size(), c.kept) << c.what;
        if (!kept.empty()) {
            EXPECT_EQ(kept.front(), 0u) << c.what;
            EXPECT_EQ(kept.back(), c.points.size() - 1) << c.what;
        }
    }
}

TEST(SpectrumSimplify, EveryPointLeftOutLiesWithinTheToleranceOfItsSegment) {
    // A fixed seed repeats the same noise on each run, so a failure can be reproduced.
    std::mt19937 random(5);
    std::normal_distribution<double> noise(0.0, 2.0);
    const std::vector<std::vector<PixelPoint>> curves{
        curve(2000,
              [](double x) { return 200.0 - 180.0 * std::exp(-std::pow((x - 300) / 20, 2)); }),
        curve(2000, [&](double x) { return 120.0 + 60.0 * std::sin(x / 40.0) + noise(random); }),
        // A spike narrower than a pixel, beside which points project
        // beyond the ends of the segment that replaces them.
        curve(2000, [](double x) { return std::abs(x - 450.0) < 0.5 ? 10.0 : 240.0; }),
    };
    for (const auto& points : curves) {
        const std::vector<std::size_t> kept = simplified(points, kSimplifyTolerancePx);
        ASSERT_GE(kept.size(), 2u);
        // Neighbouring kept indices bound the run of points that one drawn segment replaces. Each
        // point in that run is checked against this segment, in squared distances to spare the
        // root.
        for (std::size_t k = 0; k + 1 < kept.size(); ++k) {
            ASSERT_LT(kept[k], kept[k + 1]);
            for (std::size_t i = kept[k] + 1; i < kept[k + 1]; ++i)
                ASSERT_LE(segment_distance2(points[i], points[kept[k]], points[kept[k + 1]]),
                          kSimplifyTolerancePx * kSimplifyTolerancePx)
                    << "point " << i;
        }
    }
}

TEST(SpectrumView, TheSimplifiedCurveLooksAsEveryPointDrawn) {
    // 2,000 points, two bands, on a 900 px chart: about 60 of them drawn.
    std::vector<double> nm, vals;
    for (int i = 0; i < 2000; ++i) {
        // Dividing by 1999 for 2000 points puts the last one at 1000 nm.
        nm.push_back(380.0 + i * 620.0 / 1999.0);
        vals.push_back(0.05 + std::exp(-std::pow((nm.back() - 453.0) / 25.0, 2)) +
                       0.6 * std::exp(-std::pow((nm.back() - 580.0) / 60.0, 2)));
    }
    SpectrumView view;
    view.set_spectrum(nm, vals);
    const QImage simplified_image = view.to_image(QSize(900, 260));
    // The same view is drawn again with simplification off, so data, window and size are identical
    // and only the choice of points differs.
    view.set_every_point(true);
    const QImage every_point = view.to_image(QSize(900, 260));
    int largest = 0;
    int differing = 0;
    for (int y = 0; y < 260; ++y) {
        for (int x = 0; x < 900; ++x) {
            const QRgb a = simplified_image.pixel(x, y), b = every_point.pixel(x, y);
            // A pixel's difference is that of its worst colour channel, so a shift in one channel
            // is not averaged away.
            const int d = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                    std::abs(qBlue(a) - qBlue(b))});
            largest = std::max(largest, d);
            differing += d > 0 ? 1 : 0;
        }
    }
    // Antialiasing at the stroke's edges moves by a few levels in a few
    // pixels; nothing appears or disappears.
    EXPECT_LE(largest, 24);
    // At most 2 % of the picture, fewer than 4680 pixels, may differ at all, however slightly.
    EXPECT_LT(differing, 900 * 260 / 50);
}

}  // namespace
}  // namespace tavrelo::chart
