// The colour-quality methods against the published reference figures in
// tests/data/reference_values.json (computed with colour-science 0.4.6).
//
// The agreement owed is 0.1 for Qa, Rf and Rg; we hold it to 1e-6 (what the
// same numerical choices give; we measure 2e-13), because single choices
// that are plainly wrong stay far under 0.1: interpolating the TM-30
// daylight reference linearly instead of by its Sprague-interpolated
// components moves Rf by only 0.005.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "colorimetry/cqs.hpp"
#include "colorimetry/ssi.hpp"
#include "colorimetry/tm30.hpp"

namespace colorimetry {
namespace {

constexpr double kIndexTolerance = 1e-6;  // Qa, Rf, Rg
constexpr double kCctToleranceK = 1e-4;
constexpr double kDuvTolerance = 1e-9;

struct ReferenceSpectrum {
    std::string name;
    SpectralDistribution sd;
    nlohmann::json expected;
};

std::vector<ReferenceSpectrum> load_reference_spectra() {
    std::ifstream in(std::string(COLORIMETRY_TEST_DATA_DIR) + "/reference_values.json");
    const nlohmann::json doc = nlohmann::json::parse(in);
    std::vector<ReferenceSpectrum> out;
    for (const auto& entry : doc.at("spectra")) {
        const auto nm = entry.at("nm").get<std::vector<double>>();
        const auto values = entry.at("values").get<std::vector<double>>();
        out.push_back({entry.at("name").get<std::string>(),
                       SpectralDistribution::from_samples(nm, values).value(),
                       entry.at("expected")});
    }
    return out;
}

const std::vector<ReferenceSpectrum>& reference_spectra() {
    static const std::vector<ReferenceSpectrum> spectra = load_reference_spectra();
    return spectra;
}

TEST(QualityReference, TableHoldsTheSevenSpectra) {
    // D65, A, F2, F7, F11 at 5 nm; a 3000 K Planckian and the simulated
    // device curve at 1 nm: both CES tables and every reference kind.
    EXPECT_EQ(reference_spectra().size(), 7u);
}

TEST(QualityReference, CqsQa) {
    for (const auto& s : reference_spectra()) {
        SCOPED_TRACE(s.name);
        const Result<CqsResult> r = cqs(s.sd);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_NEAR(r->qa, s.expected.at("cqs_qa").get<double>(), kIndexTolerance);
        // The listed Ohno CCT integrates 5-nm data at 5 nm; CQS works on the
        // Sprague-interpolated 1-nm data, which moves F7 by 0.17 K. For 1-nm
        // data both take the same path.
        if (s.sd.interval() == 1.0) {
            EXPECT_NEAR(r->cct_k, s.expected.at("cct_ohno").get<double>(), kCctToleranceK);
        }
    }
}

TEST(QualityReference, Tm30FidelityGamutCctDuv) {
    for (const auto& s : reference_spectra()) {
        SCOPED_TRACE(s.name);
        const Result<Tm30Result> r = tm30(s.sd);
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_NEAR(r->rf, s.expected.at("rf").get<double>(), kIndexTolerance);
        EXPECT_NEAR(r->rg, s.expected.at("rg").get<double>(), kIndexTolerance);
        EXPECT_NEAR(r->cct_k, s.expected.at("tm30_cct").get<double>(), kCctToleranceK);
        EXPECT_NEAR(r->duv, s.expected.at("tm30_duv").get<double>(), kDuvTolerance);
        EXPECT_FALSE(r->cct_at_table_edge);
    }
}

TEST(QualityReference, SsiAgainstReferenceOfTheTm30Cct) {
    for (const auto& s : reference_spectra()) {
        SCOPED_TRACE(s.name);
        const Result<int> r =
            spectral_similarity_index_at_cct(s.sd, s.expected.at("tm30_cct").get<double>());
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(*r, s.expected.at("ssi").get<double>());
    }
}

}  // namespace
}  // namespace colorimetry
