// Pairing replies come from the network: whatever the status and body, the
// parser must return a result (never crash or throw), an ok result carries an
// object, and every error text stays within 120 characters.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "service_check/pairing.hpp"
#include "service_check/failure_text.hpp"
#include "tavrelo/utf8_text.hpp"

namespace {

std::size_t chars(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text) {
        count += (static_cast<unsigned char>(c) & 0xC0U) != 0x80U ? 1 : 0;
    }
    return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // First byte picks the status, the rest is the body.
    constexpr long kStatuses[] = {200, 201, 204, 299, 302, 401, 404, 500};
    const long status = kStatuses[data[0] % std::size(kStatuses)];
    const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

    const tavrelo::PairingResult result = tavrelo::parse_pairing_response(status, body);
    if (result.ok != result.error.empty() || !result.data.is_object() ||
        chars(result.error) > tavrelo::kFailureTextChars) {
        std::abort();
    }
    const tavrelo::BrokerCredentials broker = tavrelo::broker_credentials(result.data);
    if (broker.port < 1 || broker.port > 65535) {
        std::abort();
    }
    (void)tavrelo::paired_device_text(result.data);

    const std::string cut = tavrelo::cut_code_points(body, data[0] % 16);
    if (chars(cut) > data[0] % 16U || body.substr(0, cut.size()) != cut) {
        std::abort();
    }
    return 0;
}
