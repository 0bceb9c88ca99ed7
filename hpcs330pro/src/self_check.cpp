#include "hpcs330pro/self_check.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "hpcs330pro/frame_builder.hpp"
#include "hpcs330pro/hpcs330pro.hpp"
#include "transport.hpp"

namespace hpcs {

void self_check() {
    if (host_port_system() != PortSystem::Windows && !detail::list_dev_entries()) {
        throw std::runtime_error("hpcs330pro: каталог /dev не читается — порты прибора не найти");
    }
    (void)port_candidates();

    const Measurement m = HPCS330Pro::decode(build_frame(synthetic_fields()));
    constexpr double kExpectedPeakNm = 454.03;  // 380 + 80 x 620/670, to 2 decimals
    if (m.points != 671 || m.device != "HPCS330Pro" || m.fw_version != 2008 ||
        m.peak_nm != kExpectedPeakNm || m.metric("cct") != 4000.0 ||
        m.spectrum_nm.back() != 1000.0) {
        throw std::runtime_error("hpcs330pro: синтетический кадр декодирован неверно");
    }
}

}  // namespace hpcs
