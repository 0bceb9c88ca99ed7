// The colour blocks against independently computed reference figures
// (tests/data/reference_values.json: A, D65, F2, F7, F11 at 5 nm, a 3000 K
// Planckian and a simulated white LED at 1 nm).
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "lightcalc/colour.hpp"
#include "lightcalc/compute.hpp"
#include "tavrelo/json_read.hpp"

namespace lightcalc {
namespace {

using tavrelo::json::Json;

const Json& reference() {
    static const Json doc = [] {
        std::ifstream in(std::string(LIGHTCALC_TEST_DATA_DIR) + "/reference_values.json");
        std::ostringstream text;
        text << in.rdbuf();
        return tavrelo::json::parse_lenient(text.str());
    }();
    return doc;
}

std::vector<double> list(const Json& j) {
    return j.get<std::vector<double>>();
}

struct Figure {
    const char* ours;
    const char* theirs;
    double tolerance;
};

TEST(ReferenceValues, QualityBlock) {
    const Figure figures[] = {
        {"ra", "ra", 0.01},  {"cqs", "cqs_qa", 0.01},       {"rf", "rf", 0.01},
        {"rg", "rg", 0.01},  {"tm30_cct", "tm30_cct", 0.5}, {"tm30_duv", "tm30_duv", 2e-5},
        {"ssi", "ssi", 0.0},
    };
    ASSERT_GE(reference()["spectra"].size(), 7u);
    for (const auto& spectrum : reference()["spectra"]) {
        const std::string name = spectrum["name"].get<std::string>();
        const Json block = _quality(list(spectrum["nm"]), list(spectrum["values"]));
        for (const auto& f : figures) {
            // The block sees 380..780 nm only, while SSI weighs 375..675 nm:
            // for a spectrum that starts lower (A, D65 from 300 nm) the
            // reference figure had five more nanometres to go on.
            if (std::string(f.ours) == "ssi" && spectrum["nm"][0].get<double>() < 380.0) {
                continue;
            }
            ASSERT_TRUE(block.contains(f.ours)) << name << " " << f.ours;
            EXPECT_NEAR(block[f.ours].get<double>(), spectrum["expected"][f.theirs].get<double>(),
                        f.tolerance)
                << name << " " << f.ours;
        }
    }
}

TEST(ReferenceValues, ChromaticityOfOneNanometreSpectra) {
    for (const auto& spectrum : reference()["spectra"]) {
        std::vector<double> nm = list(spectrum["nm"]);
        if (nm[1] - nm[0] != 1.0) {
            continue;  // compute takes 1-nm spectra only
        }
        const std::string name = spectrum["name"].get<std::string>();
        const Record r = compute(nm, list(spectrum["values"]));
        const Json& expected = spectrum["expected"];
        EXPECT_NEAR(r["x"].get<double>(), expected["x"].get<double>(), 5e-5) << name;
        EXPECT_NEAR(r["y"].get<double>(), expected["y"].get<double>(), 5e-5) << name;
        EXPECT_NEAR(r["cct"].get<double>(), expected["cct_ohno"].get<double>(), 2.0) << name;
        EXPECT_NEAR(r["duv"].get<double>(), expected["duv"].get<double>(), 5e-5) << name;
        EXPECT_EQ(r["ssi"].get<double>(), expected["ssi"].get<double>()) << name;
    }
}

}  // namespace
}  // namespace lightcalc
