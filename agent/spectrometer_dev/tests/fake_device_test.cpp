// The simulated device stands in for hardware in every screen, so its curve
// and record keys must be exactly what the agent expects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>

#include "tavrelo/spectrometer_dev/fake_device.hpp"
#include "tavrelo/spectrometer_dev/self_check.hpp"

namespace tavrelo {
namespace {

double value_at(double nm) {
    const auto& w = fake_curve_nm();
    const auto it = std::find(w.begin(), w.end(), nm);
    EXPECT_NE(it, w.end()) << nm;
    return fake_curve_values()[static_cast<std::size_t>(it - w.begin())];
}

TEST(FakeCurve, GridAndNormalisedShape) {
    const auto& nm = fake_curve_nm();
    const auto& values = fake_curve_values();
    ASSERT_EQ(nm.size(), 621U);
    ASSERT_EQ(values.size(), 621U);
    for (std::size_t i = 0; i < nm.size(); ++i) {
        ASSERT_EQ(nm[i], 380.0 + static_cast<double>(i));
    }
    // The maximum of the rounded raw curve (0.70074) sits at 453 nm alone;
    // values are quotients rounded to 5 decimals.
    EXPECT_EQ(std::count(values.begin(), values.end(), 1.0), 1);
    EXPECT_EQ(value_at(453.0), 1.0);
    // The blue centre (452 nm) is not the maximum: the phosphor hump lifts
    // 453 nm above it. 0.99894 is from an independent decimal computation.
    EXPECT_EQ(value_at(452.0), 0.99894);
    EXPECT_EQ(value_at(560.0), 0.78488);
    EXPECT_EQ(value_at(380.0), 0.00371);
    EXPECT_EQ(value_at(1000.0), 0.0);
    EXPECT_EQ(*std::max_element(values.begin(), values.end()), 1.0);
}

TEST(FakeDevice, RecordHasTheKeysTheAgentReadsInOrder) {
    FakeHPCS330Pro fake;
    EXPECT_EQ(fake.port, "fake");
    EXPECT_EQ(FakeHPCS330Pro("x").port, "x");
    EXPECT_TRUE(fake.ping());
    const FakeMeasureResult r = fake.measure(7, 0.0);  // mode and time-out are ignored
    EXPECT_EQ(r.frame, (hpcs::Bytes{'F', 'A', 'K', 'E'}));
    std::vector<std::string> keys;
    for (const auto& item : r.record.items())
        keys.push_back(item.key());
    EXPECT_EQ(keys,
              (std::vector<std::string>{"device", "fw_version", "start_wave_nm", "end_wave_nm",
                                        "points", "peak_nm", "spectrum_nm", "spectrum_mw_m2_nm"}));
    EXPECT_EQ(r.record["device"], "FAKE-330Pro");
    EXPECT_EQ(r.record["fw_version"], 9999);
    EXPECT_EQ(r.record["start_wave_nm"], 380.0);
    EXPECT_EQ(r.record["end_wave_nm"], 1000.0);
    EXPECT_EQ(r.record["points"], 621);
    EXPECT_EQ(r.record["peak_nm"], 453.0);
    EXPECT_TRUE(r.record["start_wave_nm"].is_number_float());  // written as 380.0, not 380
    EXPECT_EQ(r.record["spectrum_mw_m2_nm"].get<std::vector<double>>(), fake_curve_values());
    fake.close();  // a no-op, and the device still measures
    EXPECT_EQ(fake.measure().record["points"], 621);
}

// A series' simulated luminaire in front of it, then its own curve again.
TEST(FakeDevice, LooksAtASceneWhileOneIsSet) {
    FakeHPCS330Pro fake;
    fake.set_scene([](const std::vector<double>& nm) {
        std::vector<double> v(nm.size(), 0.0);
        for (std::size_t i = 0; i < nm.size(); ++i)
            v[i] = nm[i] == 600.0 ? 2.0 : 0.1;
        return v;
    });
    const FakeMeasureResult lit = fake.measure();
    EXPECT_EQ(lit.record["peak_nm"], 600.0);
    EXPECT_EQ(lit.record["spectrum_mw_m2_nm"].size(), 621u);
    EXPECT_EQ(lit.record["spectrum_mw_m2_nm"][220], 2.0);
    fake.set_scene({});
    EXPECT_EQ(fake.measure().record["spectrum_mw_m2_nm"].get<std::vector<double>>(),
              fake_curve_values());
}

TEST(FakeDevice, SelfCheckPassesWithoutHardware) {
    EXPECT_NO_THROW(spectrometer_dev::self_check());
}

}  // namespace
}  // namespace tavrelo
