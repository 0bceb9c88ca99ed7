#pragma once
// The inner loop of the fidelity methods: for every colour sample, the sums
// over the wavelengths of a few weights (a source's S·x̄, S·ȳ, S·z̄) times the
// sample's reflectance. TM-30 does 99 samples × 401 wavelengths × 6 weights,
// about 240,000 products, per evaluation.
//
// The reflectances are stored wavelength by wavelength, so that one weight
// multiplies a run of neighbouring samples: the loop over samples vectorises
// without reordering any sum. Each sum runs in wavelength order whatever the
// vector width, and products are never fused with the additions, so the
// result is the same to the bit on every x86-64 (and every other) CPU.
#include <array>
#include <cstddef>
#include <span>
#include <vector>

namespace colorimetry::detail {

inline constexpr std::size_t kWeightSlots = 6;
// Rows are padded to a multiple of the widest block any path takes: 16
// samples, two AVX-512 registers per slot.
inline constexpr std::size_t kStrideMultiple = 16;
using WeightRow = std::array<double, kWeightSlots>;

// Row i at values[i * stride]: the samples, then zeros up to the stride (a
// multiple of kStrideMultiple). The values are either compiled in or held
// in `storage`; moving keeps `values` valid, copying would not.
struct SampleRows {
    std::size_t samples = 0;
    std::size_t stride = 0;
    std::span<const double> values;
    std::vector<double> storage;

    SampleRows() = default;
    SampleRows(SampleRows&&) = default;
    SampleRows& operator=(SampleRows&&) = default;
    SampleRows(const SampleRows&) = delete;
    SampleRows& operator=(const SampleRows&) = delete;

    std::size_t wavelengths() const { return stride == 0 ? 0 : values.size() / stride; }
};

// `columns[s]` is sample s on the wavelengths; all of one length.
SampleRows sample_rows(std::span<const std::vector<double>> columns);

// The TM-30 CES (TableId::ces_1nm or ces_5nm) row by row, as compiled in.
const SampleRows& ces_rows(bool one_nm);

// sums[c * rows.stride + s] = Σ_i weights[i][c] · R_s(λ_i) for every sample
// s and slot c; `weights` holds one row per wavelength of `rows`, and `sums`
// kWeightSlots × rows.stride values.
void weighted_sums(std::span<const WeightRow> weights, const SampleRows& rows,
                   std::span<double> sums);

// The vector width weighted_sums uses on this CPU, in doubles.
std::size_t weighted_sums_lanes();

// Every width this CPU can run (2 always; 4 with AVX, 8 with AVX-512), and
// weighted_sums on one of them: for the tests that hold them to the same bits.
std::vector<std::size_t> weighted_sums_widths();
void weighted_sums_at(std::size_t lanes, std::span<const WeightRow> weights, const SampleRows& rows,
                      std::span<double> sums);

}  // namespace colorimetry::detail
