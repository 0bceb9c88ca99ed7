// What the colour-quality methods do with awkward input: failures come back
// as values with a kind and a message, a device grid works, and the scale
// of the values does not matter.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "colorimetry/cqs.hpp"
#include "colorimetry/grid.hpp"
#include "colorimetry/ssi.hpp"
#include "colorimetry/tm30.hpp"

namespace colorimetry {
namespace {

// The simulated spectrometer's curve: a blue peak and a phosphor hump,
// normalised by its largest value on the 1-nm grid (0.70074 at 453 nm).
double device_model(double nm) {
    return (0.62 * std::exp(-0.5 * std::pow((nm - 452.0) / 12.0, 2)) +
            0.55 * std::exp(-0.5 * std::pow((nm - 560.0) / 55.0, 2))) /
           0.70074;
}

double round_to_decimals(double v, int decimals) {
    const double scale = std::pow(10.0, decimals);
    return std::round(v * scale) / scale;
}

// The device grid: 671 points 380 + i·620/670 nm, written to 3 decimals,
// values to 5 decimals, as the spectrometer reports them.
SpectralDistribution device_grid_spectrum() {
    std::vector<double> nm, values;
    for (int i = 0; i < 671; ++i) {
        nm.push_back(round_to_decimals(380.0 + i * 620.0 / 670.0, 3));
        values.push_back(round_to_decimals(device_model(nm.back()), 5));
    }
    return SpectralDistribution::from_samples(nm, values).value();
}

SpectralDistribution flat_1nm(int first_nm, int last_nm, double value) {
    return SpectralDistribution::uniform(first_nm, 1.0,
                                         std::vector<double>(last_nm - first_nm + 1, value));
}

SpectralDistribution with_value_at(SpectralDistribution sd, std::size_t index, double value) {
    std::vector<double> v(sd.values().begin(), sd.values().end());
    v[index] = value;
    return SpectralDistribution::uniform(sd.first_nm(), sd.interval(), v);
}

TEST(QualityInput, DeviceGridAgreesWithTheOneNanometreModel) {
    // Figures of the model curve at whole nanometres, from the reference
    // table ("Simulated device"). The device samples differ from it only by
    // their 5-decimal rounding and the spline between them.
    const SpectralDistribution sd = device_grid_spectrum();
    ASSERT_FALSE(sd.is_uniform());

    const Result<Tm30Result> t = tm30(sd);
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_NEAR(t->rf, 76.78942866101667, 1e-3);
    EXPECT_NEAR(t->rg, 88.13928153265533, 1e-3);
    EXPECT_NEAR(t->cct_k, 5852.581965670729, 0.05);
    EXPECT_NEAR(t->duv, 0.013588089638177536, 1e-6);

    const Result<CqsResult> q = cqs(sd);
    ASSERT_TRUE(q.ok()) << q.error().message;
    EXPECT_NEAR(q->qa, 72.9125867286197, 1e-3);

    const Result<int> s = spectral_similarity_index_at_cct(sd, t->cct_k);
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(*s, 62);
}

TEST(QualityInput, FiguresDoNotDependOnTheScaleOfTheValues) {
    // mW/m²/nm or W/m²/nm, or a curve normalised to 1: the same figures.
    const SpectralDistribution sd = device_grid_spectrum();
    std::vector<double> scaled(sd.values().begin(), sd.values().end());
    for (double& v : scaled) {
        v *= 1000.0;
    }
    const SpectralDistribution big =
        SpectralDistribution::from_samples(sd.wavelengths(), scaled).value();

    EXPECT_NEAR(tm30(big)->rf, tm30(sd)->rf, 1e-9);
    EXPECT_NEAR(tm30(big)->rg, tm30(sd)->rg, 1e-9);
    EXPECT_NEAR(cqs(big)->qa, cqs(sd)->qa, 1e-9);
    const double cct = tm30(sd)->cct_k;
    EXPECT_EQ(*spectral_similarity_index_at_cct(big, cct),
              *spectral_similarity_index_at_cct(sd, cct));
}

struct BadInput {
    const char* name;
    SpectralDistribution sd;
    ErrorKind kind;
};

TEST(QualityInput, BadSpectraFailWithAKindAndAMessage) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const SpectralDistribution flat = flat_1nm(380, 780, 1.0);
    const std::vector<BadInput> cases{
        {"no samples", SpectralDistribution{}, ErrorKind::too_short},
        {"one sample", SpectralDistribution::uniform(555, 1, {1.0}), ErrorKind::too_short},
        {"all zero", flat_1nm(380, 780, 0.0), ErrorKind::dark},
        {"one negative value", with_value_at(flat, 200, -1e-3), ErrorKind::invalid_input},
        {"all negative", flat_1nm(380, 780, -1.0), ErrorKind::invalid_input},
        {"NaN", with_value_at(flat, 10, nan), ErrorKind::invalid_input},
        {"infinity", with_value_at(flat, 400, inf), ErrorKind::invalid_input},
    };
    const Result<SpectralDistribution> daylight_ref = ssi_reference(6500.0);
    ASSERT_TRUE(daylight_ref.ok());
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<Tm30Result> t = tm30(c.sd);
        ASSERT_FALSE(t.ok());
        EXPECT_EQ(t.error().kind, c.kind);
        EXPECT_FALSE(t.error().message.empty());

        const Result<CqsResult> q = cqs(c.sd);
        ASSERT_FALSE(q.ok());
        EXPECT_EQ(q.error().kind, c.kind);
        EXPECT_FALSE(q.error().message.empty());

        const Result<int> s = spectral_similarity_index(c.sd, *daylight_ref);
        ASSERT_FALSE(s.ok());
        EXPECT_EQ(s.error().kind, c.kind);
        // A bad reference is refused the same way as a bad test.
        const Result<int> swapped = spectral_similarity_index(*daylight_ref, c.sd);
        ASSERT_FALSE(swapped.ok());
        EXPECT_EQ(swapped.error().kind, c.kind);
    }
}

TEST(QualityInput, LightOnlyOutsideAMethodsBandGivesNoValue) {
    // Power only in the near infrared: nothing for any method to see.
    const SpectralDistribution infrared = flat_1nm(800, 1000, 1.0);
    EXPECT_FALSE(tm30(infrared).ok());
    EXPECT_FALSE(cqs(infrared).ok());
    EXPECT_EQ(spectral_similarity_index_at_cct(infrared, 3000.0).error().kind, ErrorKind::dark);
    // Power only above 675 nm: visible, but outside the SSI band.
    EXPECT_EQ(spectral_similarity_index_at_cct(flat_1nm(700, 780, 1.0), 3000.0).error().kind,
              ErrorKind::dark);
}

TEST(QualityInput, WideSparseGridIsEvaluatedOnlyWhereNeeded) {
    // Two samples a million nanometres apart: a flat (equal-energy) source.
    // Only 380..780 nm is ever interpolated, nothing of the whole span.
    const std::vector<double> nm{1.0, 1e6};
    const std::vector<double> values{1.0, 1.0};
    const SpectralDistribution sd = SpectralDistribution::from_samples(nm, values).value();
    const Result<Tm30Result> t = tm30(sd);
    ASSERT_TRUE(t.ok()) << t.error().message;
    EXPECT_NEAR(t->cct_k, 5455.0, 10.0);  // illuminant E
    EXPECT_TRUE(cqs(sd).ok());
}

TEST(QualityInput, FixedGridEntriesCheckTheirLength) {
    const std::vector<double> short_spd(400, 1.0);
    EXPECT_EQ(tm30_380_780(short_spd).error().kind, ErrorKind::invalid_input);
    EXPECT_EQ(cqs_360_780(short_spd).error().kind, ErrorKind::invalid_input);
    std::vector<double> negative(kGrid380To780.size(), 1.0);
    negative[5] = -1.0;
    EXPECT_EQ(tm30_380_780(negative).error().kind, ErrorKind::invalid_input);
}

}  // namespace
}  // namespace colorimetry
