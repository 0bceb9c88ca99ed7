// Agreement with the published reference figures (tests/data/reference_values.json,
// unrounded values for D65, A, F2, F7, F11, a 3000 K Planckian and the
// simulated device curve) and with the CIE Ra of the F-series illuminants.
// The methods follow the reference computation choice for choice, so the
// tolerances are far below the ones a lab needs (1e-4 in chromaticity, 0.5 K,
// 0.1 in Ra): a drift here means a changed interpolation, table or constant.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.hpp"

namespace colorimetry {
namespace {

struct ReferenceSpectrum {
    std::string name;
    SpectralDistribution sd;
    nlohmann::json expected;
};

std::vector<ReferenceSpectrum> load_reference() {
    std::ifstream in(std::string(COLORIMETRY_TEST_DATA_DIR) + "/reference_values.json");
    const auto doc = nlohmann::json::parse(in);
    std::vector<ReferenceSpectrum> out;
    for (const auto& s : doc.at("spectra")) {
        const auto nm = s.at("nm").get<std::vector<double>>();
        const auto values = s.at("values").get<std::vector<double>>();
        out.push_back({s.at("name").get<std::string>(),
                       SpectralDistribution::from_samples(nm, values).value(), s.at("expected")});
    }
    return out;
}

const std::vector<ReferenceSpectrum>& reference() {
    static const auto spectra = load_reference();
    return spectra;
}

TEST(ReferenceValues, AllSpectraLoaded) {
    ASSERT_EQ(reference().size(), 7u);
}

TEST(ReferenceValues, ChromaticityAndCct) {
    for (const auto& s : reference()) {
        SCOPED_TRACE(s.name);
        const auto xyz = tristimulus_emitter(s.sd);
        ASSERT_TRUE(xyz.ok());
        const Xy xy = xy_from(xyz.value()).value();
        EXPECT_NEAR(xy.x, s.expected.at("x").get<double>(), 1e-9);
        EXPECT_NEAR(xy.y, s.expected.at("y").get<double>(), 1e-9);
        EXPECT_NEAR(cct_mccamy(xy).value(), s.expected.at("cct_mccamy").get<double>(), 1e-6);
        const CctDuv ohno = cct_ohno(uv1960_from(xyz.value()).value()).value();
        EXPECT_NEAR(ohno.cct_k, s.expected.at("cct_ohno").get<double>(), 1e-4);
        EXPECT_NEAR(ohno.duv, s.expected.at("duv").get<double>(), 1e-9);
        EXPECT_FALSE(ohno.at_table_edge);
    }
}

TEST(ReferenceValues, ColourRendering) {
    for (const auto& s : reference()) {
        SCOPED_TRACE(s.name);
        const auto cr = colour_rendering(s.sd);
        ASSERT_TRUE(cr.ok()) << cr.error().message;
        EXPECT_NEAR(cr.value().ra, s.expected.at("ra").get<double>(), 1e-6);
        const auto r = s.expected.at("r").get<std::vector<double>>();
        ASSERT_EQ(r.size(), 14u);
        for (std::size_t i = 0; i < 14; ++i) {
            EXPECT_NEAR(cr.value().r[i], r[i], 1e-6) << "R" << i + 1;
        }
    }
}

// The simulated device curve as the device delivers it: 671 points from
// 380 nm to 1000 nm at 620/670 nm, wavelengths rounded to 3 decimals and
// values to 5. It must give the figures of the 1-nm curve.
TEST(ReferenceValues, DeviceGridGivesTheFiguresOfTheOneNanometreCurve) {
    const auto& model = reference().back();
    ASSERT_EQ(model.name, "Simulated device");
    std::vector<double> nm;
    for (int i = 0; i < 671; ++i) {
        nm.push_back(std::round((380.0 + i * 620.0 / 670.0) * 1000.0) / 1000.0);
    }
    auto values = interpolate_cubic_spline(model.sd.wavelengths(), model.sd.values(), nm).value();
    for (double& v : values) {
        v = std::round(v * 1e5) / 1e5;
    }
    const auto device = SpectralDistribution::from_samples(nm, values).value();
    ASSERT_FALSE(device.is_uniform());

    const auto xyz = tristimulus_emitter(device);
    ASSERT_TRUE(xyz.ok()) << xyz.error().message;
    const Xy xy = xy_from(xyz.value()).value();
    EXPECT_NEAR(xy.x, model.expected.at("x").get<double>(), 1e-5);
    EXPECT_NEAR(xy.y, model.expected.at("y").get<double>(), 1e-5);
    const CctDuv ohno = cct_ohno(uv1960_from(xyz.value()).value()).value();
    EXPECT_NEAR(ohno.cct_k, model.expected.at("cct_ohno").get<double>(), 0.5);
    EXPECT_NEAR(ohno.duv, model.expected.at("duv").get<double>(), 1e-5);
    const auto cr = colour_rendering(device);
    ASSERT_TRUE(cr.ok()) << cr.error().message;
    EXPECT_NEAR(cr.value().ra, model.expected.at("ra").get<double>(), 0.01);
}

// CIE 015:2004 (colorimetric data of illuminants F1–F12) gives
// Ra as whole numbers.
TEST(ReferenceValues, PublishedRaOfFluorescentIlluminants) {
    const std::vector<std::pair<std::string, double>> published{
        {"F1", 76}, {"F2", 64}, {"F3", 57}, {"F4", 51},  {"F5", 72},  {"F6", 59},
        {"F7", 90}, {"F8", 95}, {"F9", 90}, {"F10", 81}, {"F11", 83}, {"F12", 83},
    };
    for (const auto& [name, ra] : published) {
        SCOPED_TRACE(name);
        const auto sd = table(TableId::illuminants).distribution(name).value();
        const auto cr = colour_rendering(sd);
        ASSERT_TRUE(cr.ok()) << cr.error().message;
        EXPECT_EQ(std::round(cr.value().ra), ra) << cr.value().ra;
    }
}

}  // namespace
}  // namespace colorimetry
