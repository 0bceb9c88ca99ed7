// The chart's window, hints, grid and texts, and its painting of odd data.
#include <gtest/gtest.h>

#include <QImage>

#include <limits>

#include "tavrelo/ui/widgets/spectrum_geometry.hpp"
#include "tavrelo/ui/widgets/spectrum_view.hpp"

namespace tavrelo::chart {
namespace {

TEST(SpectrumWindow, PresetsFallBackAndHintAsTheDataDemands) {
    const struct {
        const char* what;
        const char* mode;
        std::optional<Interval> data;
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
    const Case cases[] = {{400, false}, {450, true}, {700, true}, {750, false}};
    for (const Case& c : cases) {
        const double x = x_of(c.nm, {380.0, 780.0}, 600.0);
        EXPECT_EQ(grid_label_fits(x, 18.0, 45.0, 550.0), c.shown) << c.nm << " nm at x " << x;
    }
    EXPECT_FALSE(grid_label_fits(100.0, 18.0, 88.0, 550.0)) << "within the gap";
    EXPECT_TRUE(grid_label_fits(100.0, 18.0, 88.0, 550.0, 0.0));
}

TEST(SpectrumWindow, GridStepsAndFirstLine) {
    EXPECT_EQ(grid_ticks({380.0, 780.0}),
              (std::vector<double>{400, 450, 500, 550, 600, 650, 700, 750}));
    EXPECT_EQ(grid_ticks({380.0, 1050.0}),
              (std::vector<double>{400, 500, 600, 700, 800, 900, 1000}));
    EXPECT_EQ(grid_ticks({230.0, 450.0}), (std::vector<double>{250, 300, 350, 400}));
    EXPECT_EQ(grid_ticks({400.0, 452.0}), (std::vector<double>{450}));
    EXPECT_EQ(grid_ticks({400.0, 451.0}), std::vector<double>{}) << "450 is not below 451 - 1";
    EXPECT_TRUE(grid_ticks({500.0, 500.0}).empty());
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_TRUE(grid_ticks({nan, 780.0}).empty());
}

TEST(SpectrumWindow, PeakIsTheFirstLargestAndTextsRoundToEven) {
    const std::vector<double> nm{450.0, 453.0, 460.0};
    EXPECT_EQ(metrics_peak(nm, std::vector<double>{0.5, 1.0, 1.0}), 453.0);
    EXPECT_EQ(metrics_peak(nm, std::vector<double>{}), std::nullopt);
    EXPECT_EQ(nm_text(452.5), "452");
    EXPECT_EQ(nm_text(453.5), "454");
    EXPECT_EQ(nm_text(1049.6), "1050");
    EXPECT_EQ(y_of(0.0, 1.0, 200.0), 176.0) << "zero values lie at h - 24";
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
    for (double x = 230.0; x <= 450.0; x += 1.0) {
        nm.push_back(x);
        vals.push_back(x == 300.0 ? 2.0 : 1.0);
    }
    view.set_spectrum(nm, vals);
    EXPECT_EQ(view.peak(), 300.0);
    view.set_range_mode("wide");
    EXPECT_EQ(view.view(), (View{{250.0, 1050.0}, true, false}));
    view.set_range_mode("bogus");
    EXPECT_EQ(view.range_mode(), "auto");
    EXPECT_EQ(view.view(), (View{{230.0, 450.0}, false, false}));
}

}  // namespace
}  // namespace tavrelo::chart
