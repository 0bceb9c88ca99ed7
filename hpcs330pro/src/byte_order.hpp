/*
 * Converts between frame bytes and numbers with shifts, so the result does not depend on the
 * host's byte order or on alignment. Nothing checks bounds: the caller must make sure the field
 * fits.
 */
#pragma once
// Little-endian float32 and unsigned fields of the device's frames.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hpcs::detail {

// Each byte is widened before its shift; otherwise a high byte of 0x80 or more would reach the
// sign bit of an int.
inline std::uint32_t load_u32_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint32_t>(bytes[offset]) |
           (static_cast<std::uint32_t>(bytes[offset + 1]) << 8U) |
           (static_cast<std::uint32_t>(bytes[offset + 2]) << 16U) |
           (static_cast<std::uint32_t>(bytes[offset + 3]) << 24U);
}

// D8 07 gives 0x07D8 = 2008.
inline std::uint16_t load_u16_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<std::uint16_t>(bytes[offset] | (bytes[offset + 1] << 8U));
}

inline double load_f32_le(std::span<const std::uint8_t> bytes, std::size_t offset) {
    return static_cast<double>(std::bit_cast<float>(load_u32_le(bytes, offset)));
}

inline void store_u32_le(std::uint8_t* out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

inline void store_f32_le(std::uint8_t* out, float value) {
    store_u32_le(out, std::bit_cast<std::uint32_t>(value));
}

}  // namespace hpcs::detail
