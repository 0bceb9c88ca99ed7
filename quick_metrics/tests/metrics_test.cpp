// Quick metrics and the measurement summary.
#include "tavrelo/metrics/metrics.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "colorimetry/colorimetry.hpp"
#include "tavrelo/json_text.hpp"
#include "tavrelo/metrics/self_check.hpp"

namespace tavrelo::metrics {
namespace {

struct Lists {
    std::vector<double> nm;
    std::vector<double> values;
};

// Reads the tabulated illuminant straight from the colorimetry library, without
// facility_available(), so it does not count as a load and works under failing_loader too.
Lists illuminant(const char* name) {
    const auto sd =
        colorimetry::table(colorimetry::TableId::illuminants).distribution(name).value();
    return {{sd.wavelengths().begin(), sd.wavelengths().end()},
            {sd.values().begin(), sd.values().end()}};
}

// A smooth two-band lamp, like the simulated device's curve, at `nm`.
double two_band(double nm) {
    // A narrow band at 450 nm (sigma 9 nm, height 0.55) on top of a broad one at 575 nm (sigma 55
    // nm, height 1).
    return 0.55 * std::exp(-0.5 * std::pow((nm - 450.0) / 9.0, 2)) +
           std::exp(-0.5 * std::pow((nm - 575.0) / 55.0, 2));
}

Lists sampled(const std::vector<double>& nm, double scale) {
    Lists l{nm, {}};
    for (const double x : nm) {
        l.values.push_back(scale * two_band(x));
    }
    return l;
}

std::vector<double> whole_nm(int first, int last) {
    std::vector<double> nm;
    for (int x = first; x <= last; ++x) {
        nm.push_back(x);
    }
    return nm;
}

// Restores the default loader whatever a test did to it.
class Metrics : public testing::Test {
  protected:
    // The loader is process-wide state, so one left in place would affect whichever test runs
    // next; resetting it also clears the kept outcome.
    void TearDown() override { set_facility_loader(nullptr); }
};

// Counts calls of either fake loader. It carries over between tests, so a test that reads it sets
// it to 0 first.
int g_loads = 0;
bool counting_loader() {
    ++g_loads;
    return true;
}
bool failing_loader() {
    ++g_loads;
    return false;
}

TEST_F(Metrics, PeakIsTheFirstLargestValue) {
    struct Case {
        const char* name;
        std::vector<double> nm, values;
        std::optional<double> peak;
    };
    // In the last case the maximum, 2, is at index 1 but there is one wavelength, so the peak is
    // absent rather than read out of bounds.
    const std::vector<Case> cases{
        {"two equal maxima", {400, 401, 402, 403}, {1, 3, 3, 2}, 401.0},
        {"single sample", {555.5}, {0.2}, 555.5},
        {"all zero", {380, 381, 382}, {0, 0, 0}, 380.0},
        {"empty", {}, {}, std::nullopt},
        {"more values than wavelengths", {400}, {1, 2}, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(peak_nm(c.nm, c.values), c.peak);
    }
}

TEST_F(Metrics, SummaryOfAKnownLamp) {
    // F7: McCamy 6495.76 K and Ra 90.18 (colour-science 0.4.6 figures, also
    // CIE 015's Ra 90); its largest tabulated value is 44.14 at 435 nm.
    const Lists f7 = illuminant("F7");
    EXPECT_EQ(json::dump_one_line(to_json(describe(f7.nm, f7.values))),
              R"({"peak_nm": 435.0, "cct": 6496, "ra": 90.2})");
    // The unrounded figures are checked as well, since 6496 and 90.2 would hide a drift smaller
    // than the rounding step.
    EXPECT_NEAR(*cct_k(f7.nm, f7.values), 6495.7629, 1e-3);
    EXPECT_NEAR(*ra(f7.nm, f7.values), 90.1802, 1e-3);
}

TEST_F(Metrics, FiguresDoNotDependOnScaleOrOnTheDeviceGrid) {
    std::vector<double> device_nm;
    // 671 points spread evenly over 380 to 1000 nm, about 0.925 nm apart and rounded to 0.001 nm,
    // so most fall between whole nanometres.
    for (int i = 0; i < 671; ++i) {
        device_nm.push_back(std::round((380.0 + i * 620.0 / 670.0) * 1000.0) / 1000.0);
    }
    const Lists normalised = sampled(whole_nm(380, 1000), 1.0);
    const Lists irradiance = sampled(whole_nm(380, 1000), 37.5);  // mW/m²/nm
    const Lists device = sampled(device_nm, 37.5);
    const double cct = *cct_k(normalised.nm, normalised.values);
    const double r = *ra(normalised.nm, normalised.values);
    // A constant factor cancels in the xy ratios, so only floating-point noise is allowed here,
    // whereas the device grid below also changes the sampling and gets wider tolerances.
    EXPECT_NEAR(*cct_k(irradiance.nm, irradiance.values), cct, 1e-9);
    EXPECT_NEAR(*ra(irradiance.nm, irradiance.values), r, 1e-9);
    EXPECT_NEAR(*cct_k(device.nm, device.values), cct, 0.05);
    EXPECT_NEAR(*ra(device.nm, device.values), r, 0.01);
}

TEST_F(Metrics, TooShortOrDarkSpectraHaveNoCctOrRa) {
    struct Case {
        const char* name;
        std::vector<double> nm, values;
        const char* json;
    };
    // The peak survives in all but the empty case because peak_nm() needs just one value with a
    // wavelength at the same index. With lengths 2 and 3 the first maximum is at index 0, so 380.0
    // is still reported. The all-zero spectrum has enough samples but no chromaticity, because X +
    // Y + Z is 0.
    const std::vector<Case> cases{
        {"empty", {}, {}, R"({"peak_nm": null, "cct": null, "ra": null})"},
        {"single sample", {555.0}, {1.0}, R"({"peak_nm": 555.0, "cct": null, "ra": null})"},
        {"all zero", {380, 580, 780}, {0, 0, 0}, R"({"peak_nm": 380.0, "cct": null, "ra": null})"},
        {"lengths differ", {380, 580}, {1, 1, 1}, R"({"peak_nm": 380.0, "cct": null, "ra": null})"},
        {"NaN in the values",
         {380, 580, 780},
         {1, std::nan(""), 1},
         R"({"peak_nm": 380.0, "cct": null, "ra": null})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(json::dump_one_line(to_json(describe(c.nm, c.values))), c.json);
    }
}

TEST_F(Metrics, RoundingAndNullRules) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        std::optional<double> cct;
        std::optional<double> ra_value;
        std::optional<std::int64_t> cct_out;
        std::optional<double> ra_out;
    };
    // 82.25 is exact in binary, so it is a true tie and goes to the even 82.2. 1e30 is finite and
    // non-zero, so it gets as far as whole_kelvin() and is dropped there, while HUGE_VAL is
    // stopped by the isfinite() test.
    const std::vector<Case> cases{
        {5234.5, 82.25, 5234, 82.2},  // ties to even, on the exact binary value
        {5235.5, -12.34, 5236, -12.3},
        {-1500.4, 100.0, -1500, 100.0},          // negative figures are reported
        {0.0, 0.0, std::nullopt, std::nullopt},  // exactly 0 is null
        {0.2, 0.04, 0, 0.0},                     // only the unrounded 0 is null
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {nan, nan, std::nullopt, std::nullopt},
        {1e30, HUGE_VAL, std::nullopt, std::nullopt},  // no 64-bit integer form
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cct.value_or(-1) << " / " << c.ra_value.value_or(-1));
        const Summary s = summarise(450.0, c.cct, c.ra_value);
        EXPECT_EQ(s.peak_nm, 450.0);
        EXPECT_EQ(s.cct, c.cct_out);
        EXPECT_EQ(s.ra, c.ra_out);
    }
}

TEST_F(Metrics, CctIsWrittenAsAnInteger) {
    // Field by field: peak as given (whole float keeps ".0"), CCT without a
    // decimal point, Ra with its one decimal.
    EXPECT_EQ(json::dump_one_line(to_json(Summary{560.0, 2856, 99.9})),
              R"({"peak_nm": 560.0, "cct": 2856, "ra": 99.9})");
}

TEST_F(Metrics, FacilityIsLoadedOnFirstUseAndOnlyOnce) {
    g_loads = 0;
    // Installing a loader forgets the earlier outcome, without which a facility already loaded in
    // this process would leave the count at 0.
    set_facility_loader(counting_loader);
    const Lists f7 = illuminant("F7");
    (void)peak_nm(f7.nm, f7.values);
    EXPECT_EQ(g_loads, 0);  // the peak never needs the facility
    (void)describe(f7.nm, f7.values);
    (void)cct_k(f7.nm, f7.values);
    (void)ra(f7.nm, f7.values);
    // describe() alone asks for the facility twice, through cct_k() and ra(), and the two direct
    // calls make four, yet the loader ran once.
    EXPECT_EQ(g_loads, 1);
}

TEST_F(Metrics, UnavailableFacilityKeepsOnlyThePeak) {
    g_loads = 0;
    set_facility_loader(failing_loader);
    const Lists f7 = illuminant("F7");
    EXPECT_FALSE(facility_available());
    EXPECT_EQ(json::dump_one_line(to_json(describe(f7.nm, f7.values))),
              R"({"peak_nm": 435.0, "cct": null, "ra": null})");
    (void)describe(f7.nm, f7.values);
    EXPECT_EQ(g_loads, 1);  // a failed load is not retried on every call
    set_facility_loader(nullptr);
    EXPECT_TRUE(facility_available());
    EXPECT_TRUE(cct_k(f7.nm, f7.values).has_value());
}

TEST_F(Metrics, SelfCheckPasses) {
    EXPECT_NO_THROW(self_check());
}

TEST_F(Metrics, SelfCheckFailsWithoutTheFacility) {
    // self_check() asks for the facility before reading D65, so the failure surfaces as its own
    // runtime_error.
    set_facility_loader(failing_loader);
    EXPECT_THROW(self_check(), std::runtime_error);
}

}  // namespace
}  // namespace tavrelo::metrics
