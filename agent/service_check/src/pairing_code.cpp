#include <array>
#include <random>

#include "service_check/pairing.hpp"

namespace tavrelo {

namespace {

// A Mersenne Twister seeded with a single 32-bit word can only reach 2^32 of
// its states; feed it a full seed sequence from the OS entropy source.
std::mt19937 seeded_generator() {
    std::random_device entropy;
    std::array<std::random_device::result_type, 8> words{};
    for (auto& word : words) {
        word = entropy();
    }
    std::seed_seq seed(words.begin(), words.end());
    return std::mt19937(seed);
}

}  // namespace

std::string new_pairing_code() {
    thread_local std::mt19937 generator = seeded_generator();
    return draw_pairing_code(generator);
}

}  // namespace tavrelo
