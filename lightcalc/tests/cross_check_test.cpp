/*
 * Tests cross_check, which pairs device readings with calculated figures by key and reports both
 * values with their deviation. The cases cover the percentage, the plain difference for a zero
 * reading, rounding, and which keys appear in which order. Pairs that cannot be compared are left
 * out of the result, not reported as errors.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "lightcalc/cross_check.hpp"
#include "tavrelo/json_text.hpp"

namespace lightcalc {
namespace {

using tavrelo::json::dump_one_line;
using tavrelo::json::Json;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<std::string> keys_of(const Json& object) {
    std::vector<std::string> keys;
    for (const auto& [key, value] : object.items()) {
        keys.push_back(key);
    }
    return keys;
}

TEST(CrossCheck, RelativeDeviationInPercent) {
    // The deviation is relative to the device reading: (101 - 100) / 100 is 1 %.
    EXPECT_EQ(dump_one_line(cross_check({{"lux", 100.0}}, {{"lux", 101.0}})),
              R"({"lux": {"device": 100.0, "calc": 101.0, "rel_err_pct": 1.0}})");
}

TEST(CrossCheck, PlainDifferenceWhenTheDeviceReadsZero) {
    // The absolute difference, still under "rel_err_pct" and still rounded
    // to 3 decimals like every deviation.
    const Json out = cross_check({{"duv", 0.0}, {"x", 1e-13}}, {{"duv", 0.0012}, {"x", 0.25}});
    EXPECT_EQ(out["duv"]["rel_err_pct"].get<double>(), 0.001);
    // A reading of 1e-13 counts as zero too. Dividing by it would give an enormous percentage
    // instead of 0.25.
    EXPECT_EQ(out["x"]["rel_err_pct"].get<double>(), 0.25);
}

TEST(CrossCheck, RoundsEachField) {
    // device and calc to 5 decimals, the deviation to 3 (ties to even on the
    // exact binary value).
    const Json out = cross_check({{"cct", 5234.123456}}, {{"cct", 5300.987654}});
    // 66.864198 / 5234.123456 is 1.2775 %, which becomes 1.277.
    EXPECT_EQ(dump_one_line(out["cct"]),
              R"({"device": 5234.12346, "calc": 5300.98765, "rel_err_pct": 1.277})");
}

TEST(CrossCheck, SharedKeysSortedAndUnusablePairsSkipped) {
    // Keys present on one side only drop out, as do pairs in which either value is NaN, infinite,
    // null or an array. That leaves three.
    const Json device = {{"cct", 3000.0},      {"be", 2.0},   {"b_ratio", 20.0},
                         {"only_device", 1.0}, {"sdcm", 1.5}, {"tlci", kNaN},
                         {"lux", nullptr},     {"x", kInf},   {"verified_keys", {"lux", "cct"}}};
    const Json calc = {{"lux", 10.0},  {"x", 0.3},         {"cct", 3000.0},
                       {"be", 2.0},    {"tlci", 50.0},     {"b_ratio", 25.0},
                       {"sdcm", kNaN}, {"only_calc", 1.0}, {"verified_keys", 3.0}};
    EXPECT_EQ(keys_of(cross_check(device, calc)),
              (std::vector<std::string>{"b_ratio", "be", "cct"}));
}

TEST(CrossCheck, GivenKeysKeepTheirOrder) {
    const Json device = {{"a", 1.0}, {"b", 2.0}, {"c", 3.0}};
    const Json calc = {{"a", 1.0}, {"b", 2.0}, {"c", 3.0}};
    // An explicit list replaces the sorting: b is not asked for, and the unknown key is passed
    // over silently.
    EXPECT_EQ(keys_of(cross_check(device, calc, {"c", "missing", "a"})),
              (std::vector<std::string>{"c", "a"}));
}

TEST(CrossCheck, IntegerDeviceValuesCompareAsNumbers) {
    const Json out = cross_check({{"integ_ms", 20}}, {{"integ_ms", 25.0}});
    // (25 - 20) / 20 is 25 %: the integer is not divided as an integer.
    EXPECT_EQ(out["integ_ms"]["rel_err_pct"].get<double>(), 25.0);
}

TEST(CrossCheck, NonObjectsCompareAsEmpty) {
    // An array or null on either side leaves no shared keys, so the result is empty and nothing is
    // thrown.
    EXPECT_TRUE(cross_check(Json::array({1, 2}), {{"lux", 1.0}}).empty());
    EXPECT_TRUE(cross_check({{"lux", 1.0}}, nullptr).empty());
}

}  // namespace
}  // namespace lightcalc
