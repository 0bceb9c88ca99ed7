// The sample sums on every vector width this CPU has, against a plain loop.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "colorimetry/tables.hpp"
#include "sample_sums.hpp"

namespace colorimetry::detail {
namespace {

// Each case turns random columns, one vector per sample, into rows with one stretch per wavelength
// padded to a stride, then has every width fill one stride-long run of sums per weight slot. The
// expected sums come from the original columns, so a layout error shows up as well as an
// arithmetic one. The other tests cover the size checks and hold the stored CES rows to the same
// layout.
struct Case {
    std::size_t samples;
    std::size_t wavelengths;
};

TEST(SampleSums, EveryWidthGivesThePlainLoopsBits) {
    // Sample counts around and across the blocks of 4, 8 and 16; the CES
    // (99) and the TCS (14) among them.
    const Case cases[] = {{1, 3}, {4, 81}, {14, 421}, {15, 421}, {17, 7}, {99, 401}, {33, 1}};
    std::mt19937_64 random(26);
    // Values of both signs make terms cancel, so a sum taken in another order would probably round
    // differently and fail the exact comparison.
    std::uniform_real_distribution<> value(-1.0, 2.0);
    for (const Case& c : cases) {
        std::vector<std::vector<double>> columns(c.samples, std::vector<double>(c.wavelengths));
        for (auto& column : columns) {
            for (double& v : column) {
                v = value(random);
            }
        }
        std::vector<WeightRow> weights(c.wavelengths);
        for (auto& row : weights) {
            for (double& w : row) {
                w = value(random) * 1e3;
            }
        }
        const SampleRows rows = sample_rows(columns);
        ASSERT_EQ(rows.wavelengths(), c.wavelengths);
        ASSERT_GE(rows.stride, c.samples);

        for (const std::size_t lanes : weighted_sums_widths()) {
            // The -1.0 fill exposes a sum that is never written or that is added to what the
            // buffer held. Each slot needs a full stride, padding included.
            std::vector<double> sums(kWeightSlots * rows.stride, -1.0);
            weighted_sums_at(lanes, weights, rows, sums);
            for (std::size_t slot = 0; slot < kWeightSlots; ++slot) {
                for (std::size_t s = 0; s < c.samples; ++s) {
                    double plain = 0.0;
                    // Floating-point addition is not associative: splitting the wavelengths into
                    // partial sums could change the last bits, so the vector code has to add them
                    // in this order for each sample.
                    for (std::size_t i = 0; i < c.wavelengths; ++i) {
                        plain += weights[i][slot] * columns[s][i];
                    }
                    ASSERT_EQ(sums[slot * rows.stride + s], plain)
                        << lanes << " lanes, " << c.samples << " samples, slot " << slot
                        << ", sample " << s;
                }
            }
        }
    }
}

TEST(SampleSums, MismatchedSizesAreRefused) {
    const std::vector<std::vector<double>> columns(3, std::vector<double>(5, 1.0));
    const SampleRows rows = sample_rows(columns);
    std::vector<WeightRow> weights(5);
    std::vector<double> sums(kWeightSlots * rows.stride);
    // Matching sizes pass first, so each throw below comes from the one argument changed.
    EXPECT_NO_THROW(weighted_sums(weights, rows, sums));
    std::vector<WeightRow> short_weights(4);
    EXPECT_THROW(weighted_sums(short_weights, rows, sums), std::invalid_argument);
    // One element short of slots times stride is refused, even though only padding would be lost
    // here if the stride exceeds the 3 samples.
    std::vector<double> short_sums(sums.size() - 1);
    EXPECT_THROW(weighted_sums(weights, rows, short_sums), std::invalid_argument);
    const std::vector<std::vector<double>> ragged{{1.0, 2.0}, {1.0}};
    EXPECT_THROW((void)sample_rows(ragged), std::invalid_argument);
    EXPECT_THROW(weighted_sums_at(3, weights, rows, sums), std::invalid_argument);
}

TEST(SampleSums, CompiledCesRowsAreTheTable) {
    // The rows the compiler read against the columns the CSV parser read:
    // the same doubles, and zeros in the padding.
    for (const bool one_nm : {true, false}) {
        const SampleRows& rows = ces_rows(one_nm);
        const SpectralTable& table =
            colorimetry::table(one_nm ? TableId::ces_1nm : TableId::ces_5nm);
        // These sizes are asserted first because the loop below indexes the table's columns with
        // the row counts.
        ASSERT_EQ(rows.samples, table.columns.size());
        ASSERT_EQ(rows.wavelengths(), table.wavelengths_nm.size());
        ASSERT_EQ(rows.stride % kStrideMultiple, 0u);
        for (std::size_t i = 0; i < rows.wavelengths(); ++i) {
            for (std::size_t s = 0; s < rows.stride; ++s) {
                const double expected = s < rows.samples ? table.columns[s][i] : 0.0;
                ASSERT_EQ(rows.values[i * rows.stride + s], expected) << i << ", " << s;
            }
        }
    }
}

}  // namespace
}  // namespace colorimetry::detail
