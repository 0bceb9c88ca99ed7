// A stand-in for libFuzzer's driver so that every fuzz harness also runs as
// an ordinary test (under the sanitizers in CI) with a reproducible seed.
//
//   harness [--runs=N] [--seed=S] [FILE...]
//
// Files named on the command line are fed first (a corpus or a crash
// reproducer), then N generated inputs: random bytes, and mutations of the
// previous inputs so that structured prefixes survive often enough to reach
// deep parser states.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> read_file(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> mutate(std::vector<std::uint8_t> input, std::mt19937_64& rng) {
    std::uniform_int_distribution<int> op(0, 3);
    std::uniform_int_distribution<int> byte(0, 255);
    const int steps = 1 + static_cast<int>(rng() % 8);
    for (int s = 0; s < steps; ++s) {
        const std::size_t pos = input.empty() ? 0 : rng() % (input.size() + 1);
        switch (op(rng)) {
            case 0:  // insert
                input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos),
                             static_cast<std::uint8_t>(byte(rng)));
                break;
            case 1:  // overwrite
                if (pos < input.size())
                    input[pos] = static_cast<std::uint8_t>(byte(rng));
                break;
            case 2:  // truncate
                input.resize(pos);
                break;
            default:  // duplicate a slice
                if (!input.empty()) {
                    const std::size_t from = rng() % input.size();
                    const std::size_t len = 1 + rng() % (input.size() - from);
                    std::vector<std::uint8_t> slice(
                        input.begin() + static_cast<std::ptrdiff_t>(from),
                        input.begin() + static_cast<std::ptrdiff_t>(from + len));
                    input.insert(input.begin() + static_cast<std::ptrdiff_t>(pos), slice.begin(),
                                 slice.end());
                }
        }
    }
    if (input.size() > 1 << 16)
        input.resize(1 << 16);
    return input;
}

}  // namespace

int main(int argc, char** argv) {
    long runs = 10000;
    std::uint64_t seed = 20261215;
    std::vector<std::vector<std::uint8_t>> pool;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--runs=", 7) == 0) {
            runs = std::strtol(argv[i] + 7, nullptr, 10);
        } else if (std::strncmp(argv[i], "--seed=", 7) == 0) {
            seed = std::strtoull(argv[i] + 7, nullptr, 10);
        } else {
            pool.push_back(read_file(argv[i]));
            LLVMFuzzerTestOneInput(pool.back().data(), pool.back().size());
        }
    }
    std::mt19937_64 rng(seed);
    for (long r = 0; r < runs; ++r) {
        std::vector<std::uint8_t> input;
        if (!pool.empty() && rng() % 4 != 0) {
            input = mutate(pool[rng() % pool.size()], rng);
        } else {
            input.resize(rng() % 512);
            for (auto& b : input)
                b = static_cast<std::uint8_t>(rng());
        }
        LLVMFuzzerTestOneInput(input.data(), input.size());
        if (pool.size() < 256)
            pool.push_back(std::move(input));
    }
    std::printf("fuzz: %ld generated inputs, seed %llu, no failure\n", runs,
                static_cast<unsigned long long>(seed));
    return 0;
}
