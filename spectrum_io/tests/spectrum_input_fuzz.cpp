// Reading a spectrum from arbitrary bytes: it either yields a spectrum
// ready for the calculation or fails with lightcalc::Error; nothing else.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "lightcalc/error.hpp"
#include "spectrum_io/spectrum_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const spectrum_io::SpectrumFile file = spectrum_io::parse_spectrum_text(text);
        const spectrum_io::PreparedSpectrum p = spectrum_io::prepare_for_compute(file.nm, file.values);
        std::size_t visible = 0;
        for (const double nm : p.nm) {
            visible += (nm >= 380.0 && nm <= 780.0) ? 1 : 0;
        }
        if (p.nm.size() != p.values.size() || visible != 401) {
            std::abort();  // compute would refuse what we called ready
        }
    } catch (const lightcalc::Error&) {
    }
    return 0;
}
