/*
 * Turns the bytes of a result frame into a Measurement and that record into JSON. decode_frame
 * checks the length first, since all later reads rely on it, then derives the number of points
 * from the frame size and the wavelength grid from the last eight bytes. Rounding is applied only
 * to stored results, never to values that later steps calculate with. The METRICS table drives
 * decoding, lookup and JSON alike, so an entry of the metrics array and its table row must keep
 * the same index.
 */
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include <tavrelo/json_text.hpp>
#include <tavrelo/rounding.hpp>

#include "byte_order.hpp"
#include "hpcs330pro/errors.hpp"
#include "hpcs330pro/measurement.hpp"

namespace hpcs {
namespace {

// Frame layout of the HPCS-330Pro family (offsets include the 4-byte header).
constexpr std::size_t kNameOffset = 4;
constexpr std::size_t kNameSize = 10;
constexpr std::size_t kFirmwareOffset = 14;
constexpr std::size_t kTrailerSize = 8;       // start and end wavelength, float32 each
// With a single point the step would divide by n - 1 = 0.
constexpr std::size_t kMinPoints = 2;         // a grid step needs two points
constexpr std::int64_t kRangeUpperNm = 1000;  // the family's datasheet upper limit

static_assert(METRICS.front().offset == 40 && METRICS.back().offset == 364);

// Evaluated at compile time, so a table edit that leaves a gap, swaps offsets or changes the
// verified count stops the build. Row i must sit at 40 + 4 * i, which puts the last row, 81, at
// 364.
constexpr bool metrics_table_is_contiguous() {
    std::size_t verified = 0;
    for (std::size_t i = 0; i < METRICS.size(); ++i) {
        if (METRICS[i].offset != 40 + 4 * i) {
            return false;
        }
        verified += METRICS[i].verified ? 1 : 0;
    }
    return verified == kVerifiedMetricCount;
}
static_assert(metrics_table_is_contiguous());

// Each name byte is one Latin-1 character, i.e. the code point of the same
// value; stored as UTF-8 so that every writer of the record gets valid text.
std::string latin1_name(std::span<const std::uint8_t> frame) {
    std::size_t length = kNameSize;
    // Strips only NULs at the end, so one inside the name stays. The length test comes first and
    // ends the loop for a field of nothing but NULs, which gives an empty name.
    while (length > 0 && frame[kNameOffset + length - 1] == 0) {
        --length;
    }
    std::string name;
    for (std::size_t i = 0; i < length; ++i) {
        const std::uint8_t byte = frame[kNameOffset + i];
        if (byte < 0x80) {
            name.push_back(static_cast<char>(byte));
        } else {
            // Two UTF-8 bytes carry the upper two and the lower six bits: 0xE9 becomes C3 A9.
            name.push_back(static_cast<char>(0xC0 | (byte >> 6U)));
            name.push_back(static_cast<char>(0x80 | (byte & 0x3FU)));
        }
    }
    return name;
}

// Truncation toward zero must be representable: a start wavelength that is
// NaN, infinite or beyond 64-bit range cannot give the whole-nm lower bound.
std::int64_t whole_nm(double start) {
    constexpr double kLimit = 9.2e18;  // just inside the int64 range
    // Converting a double outside the int64 range is undefined behaviour, so such values are
    // refused before the cast. NaN needs the isfinite test, because its comparison with the limit
    // is false.
    if (!std::isfinite(start) || std::fabs(start) >= kLimit) {
        throw IoError("некорректная начальная длина волны в кадре: " +
                      tavrelo::json::format_number(start));
    }
    return static_cast<std::int64_t>(std::trunc(start));
}

}  // namespace

Measurement decode_frame(std::span<const std::uint8_t> frame) {
    const std::size_t width = frame.size();
    // 388 + 8 + 8 = 404 bytes at least. This also keeps the unsigned subtraction below from
    // wrapping and covers the name, firmware and metrics fields.
    if (width < SPEC_OFF + kTrailerSize + 4 * kMinPoints) {
        throw IoError("кадр слишком короткий для спектра: " + std::to_string(width) + " Б");
    }
    // Integer division ignores up to three spare bytes: 3080 and 3082 bytes both give 671 points.
    const std::size_t n = (width - SPEC_OFF - kTrailerSize) / 4;

    Measurement m;
    // Counted from the end of the frame, so spare bytes after the spectrum do not shift the two
    // wavelengths.
    m.start_wave_nm = detail::load_f32_le(frame, width - 8);
    m.end_wave_nm = detail::load_f32_le(frame, width - 4);
    // The negated comparison also catches a NaN start. The fallback makes the step 1 nm: 380 nm
    // with 671 points ends at 1050.
    if (std::isnan(m.end_wave_nm) || !(m.end_wave_nm > m.start_wave_nm)) {
        m.end_wave_nm = m.start_wave_nm + static_cast<double>(n) - 1.0;
    }
    const double step = (m.end_wave_nm - m.start_wave_nm) / static_cast<double>(n - 1);

    // Kept unrounded for the peak search, since different values can become equal at five
    // decimals.
    std::vector<double> values(n);
    for (std::size_t i = 0; i < n; ++i) {
        values[i] = detail::load_f32_le(frame, SPEC_OFF + 4 * i);
    }
    // A valid index, because there are at least two points. Among equal maxima the shortest
    // wavelength wins.
    const std::size_t peak = tavrelo::first_max_index(values);

    m.device = latin1_name(frame);
    m.fw_version = detail::load_u16_le(frame, kFirmwareOffset);
    m.points = static_cast<int>(n);
    // Throws for an unusable start wavelength; the record is still local, so the caller never gets
    // a partial one.
    m.specified_range_nm = {whole_nm(m.start_wave_nm), kRangeUpperNm};
    // Uses the unrounded step: from 380 to 1000 nm with 671 points, index 80 gives 380 + 80 * 620
    // / 670 = 454.03.
    m.peak_nm = tavrelo::round_to(m.start_wave_nm + static_cast<double>(peak) * step, 2);
    m.peak_mw_m2_nm = tavrelo::round_to(values[peak], 3);
    for (std::size_t i = 0; i < METRICS.size(); ++i) {
        m.metrics[i] = tavrelo::round_to(detail::load_f32_le(frame, METRICS[i].offset), 5);
    }
    m.spectrum_nm.resize(n);
    m.spectrum_mw_m2_nm.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        // Multiplying by the index keeps rounding errors from adding up along the grid, as
        // repeated addition would.
        m.spectrum_nm[i] = tavrelo::round_to(m.start_wave_nm + static_cast<double>(i) * step, 3);
        m.spectrum_mw_m2_nm[i] = tavrelo::round_to(values[i], 5);
    }
    return m;
}

std::optional<double> Measurement::metric(std::string_view key) const {
    const std::size_t index = metric_index(key);
    // metric_index reports an unknown key as kMetricCount, which is the size of this array, so the
    // test must precede the access.
    if (index >= metrics.size()) {
        return std::nullopt;
    }
    return metrics[index];
}

// The views point into the string literals of METRICS and stay valid for the whole run.
std::vector<std::string_view> verified_keys() {
    std::vector<std::string_view> keys;
    for (const MetricRow& row : METRICS) {
        if (row.verified) {
            keys.push_back(row.key);
        }
    }
    return keys;
}

tavrelo::json::Json to_json(const Measurement& record) {
    using tavrelo::json::Json;
    Json metrics = Json::object();
    for (std::size_t i = 0; i < METRICS.size(); ++i) {
        metrics[std::string(METRICS[i].key)] = record.metrics[i];
    }
    Json verified = Json::array();
    for (std::string_view key : verified_keys()) {
        verified.push_back(std::string(key));
    }
    // Shares the object with the metric values, so no METRICS row may be called "verified_keys".
    // It has to be added before metrics is moved into the result.
    metrics["verified_keys"] = std::move(verified);

    Json out = Json::object();
    out["device"] = record.device;
    out["fw_version"] = record.fw_version;
    out["start_wave_nm"] = record.start_wave_nm;
    out["end_wave_nm"] = record.end_wave_nm;
    out["points"] = record.points;
    out["specified_range_nm"] =
        Json::array({record.specified_range_nm[0], record.specified_range_nm[1]});
    out["peak_nm"] = record.peak_nm;
    out["peak_mw_m2_nm"] = record.peak_mw_m2_nm;
    out["metrics"] = std::move(metrics);
    out["spectrum_nm"] = record.spectrum_nm;
    out["spectrum_mw_m2_nm"] = record.spectrum_mw_m2_nm;
    return out;
}

}  // namespace hpcs
