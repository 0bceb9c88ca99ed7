// Built with -ffp-contract=off (see CMakeLists.txt): a fused multiply-add
// rounds once where a product and a sum round twice, and the AVX-512 path
// would then differ from the SSE2 one in the last bits.
#include "sample_sums.hpp"

#include <stdexcept>
#include <vector>

namespace colorimetry::detail {
namespace {

// `Lanes` doubles in one vector register; aligned as a double, so that a
// run of samples anywhere in a row loads as one vector.
template <std::size_t Lanes>
struct Vector {
    using type [[gnu::vector_size(Lanes * sizeof(double)), gnu::aligned(sizeof(double))]] = double;
};

// The sums of 2 × Lanes neighbouring samples from `first`, kept in 12
// vector registers for the whole pass over the wavelengths.
template <std::size_t Lanes>
[[gnu::always_inline]] inline void block_sums(const WeightRow* weights, const double* rows,
                                              std::size_t wavelengths, std::size_t stride,
                                              std::size_t first, double* sums) {
    using V = typename Vector<Lanes>::type;
    V acc[kWeightSlots][2] = {};
    for (std::size_t i = 0; i < wavelengths; ++i) {
        const V* r = reinterpret_cast<const V*>(rows + i * stride + first);
        const V r0 = r[0];
        const V r1 = r[1];
        const WeightRow& w = weights[i];
        for (std::size_t c = 0; c < kWeightSlots; ++c) {
            acc[c][0] += w[c] * r0;
            acc[c][1] += w[c] * r1;
        }
    }
    for (std::size_t c = 0; c < kWeightSlots; ++c) {
        V* out = reinterpret_cast<V*>(sums + c * stride + first);
        out[0] = acc[c][0];
        out[1] = acc[c][1];
    }
}

template <std::size_t Lanes>
[[gnu::always_inline]] inline void all_sums(const WeightRow* weights, const SampleRows& rows,
                                            double* sums) {
    const std::size_t n = rows.wavelengths();
    for (std::size_t first = 0; first < rows.samples; first += 2 * Lanes) {
        block_sums<Lanes>(weights, rows.values.data(), n, rows.stride, first, sums);
    }
}

void sums_sse2(const WeightRow* weights, const SampleRows& rows, double* sums) {
    all_sums<2>(weights, rows, sums);
}

using SumsFunction = void (*)(const WeightRow*, const SampleRows&, double*);

struct Path {
    SumsFunction run;
    std::size_t lanes;
};

// Wider paths where the CPU and the system offer them, found once at run
// time: the package is built for plain x86-64 and must run on any of them.
// MinGW does not keep the stack 32-byte aligned for AVX spills, so Windows
// builds keep the plain path.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(_WIN32)
[[gnu::target("avx")]] void sums_avx(const WeightRow* weights, const SampleRows& rows,
                                     double* sums) {
    all_sums<4>(weights, rows, sums);
}

[[gnu::target("avx512f,prefer-vector-width=512")]] void sums_avx512(const WeightRow* weights,
                                                                    const SampleRows& rows,
                                                                    double* sums) {
    all_sums<8>(weights, rows, sums);
}

std::vector<Path> available_paths() {
    __builtin_cpu_init();
    std::vector<Path> paths{{sums_sse2, 2}};
    if (__builtin_cpu_supports("avx")) {
        paths.push_back({sums_avx, 4});
    }
    if (__builtin_cpu_supports("avx512f")) {
        paths.push_back({sums_avx512, 8});
    }
    return paths;
}
#else
std::vector<Path> available_paths() {
    return {{sums_sse2, 2}};
}
#endif

const std::vector<Path>& paths() {
    static const std::vector<Path> all = available_paths();
    return all;
}

// The widest.
const Path& path() {
    return paths().back();
}

void check_sizes(std::span<const WeightRow> weights, const SampleRows& rows,
                 std::span<double> sums) {
    if (weights.size() != rows.wavelengths() || sums.size() != kWeightSlots * rows.stride) {
        throw std::invalid_argument("weighted sums: sizes do not match");
    }
}

}  // namespace

SampleRows sample_rows(std::span<const std::vector<double>> columns) {
    SampleRows rows;
    rows.samples = columns.size();
    rows.stride = (columns.size() + kStrideMultiple - 1) / kStrideMultiple * kStrideMultiple;
    const std::size_t n = columns.empty() ? 0 : columns.front().size();
    rows.storage.assign(n * rows.stride, 0.0);
    for (std::size_t s = 0; s < columns.size(); ++s) {
        if (columns[s].size() != n) {
            throw std::invalid_argument("sample columns differ in length");
        }
        for (std::size_t i = 0; i < n; ++i) {
            rows.storage[i * rows.stride + s] = columns[s][i];
        }
    }
    rows.values = rows.storage;
    return rows;
}

void weighted_sums(std::span<const WeightRow> weights, const SampleRows& rows,
                   std::span<double> sums) {
    check_sizes(weights, rows, sums);
    path().run(weights.data(), rows, sums.data());
}

std::size_t weighted_sums_lanes() {
    return path().lanes;
}

std::vector<std::size_t> weighted_sums_widths() {
    std::vector<std::size_t> widths;
    for (const Path& p : paths()) {
        widths.push_back(p.lanes);
    }
    return widths;
}

void weighted_sums_at(std::size_t lanes, std::span<const WeightRow> weights, const SampleRows& rows,
                      std::span<double> sums) {
    check_sizes(weights, rows, sums);
    for (const Path& p : paths()) {
        if (p.lanes == lanes) {
            p.run(weights.data(), rows, sums.data());
            return;
        }
    }
    throw std::invalid_argument("weighted sums: this CPU has no such vector width");
}

}  // namespace colorimetry::detail
