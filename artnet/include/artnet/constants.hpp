#pragma once
// Fixed values of the ArtDmx packets this library builds.
#include <cstdint>

namespace artnet {

// ArtDmx opcode (OpOutput / OpDmx), Art-Net 4 table "OpCodes".
inline constexpr std::uint16_t OP_OUTPUT = 0x5000;
// Protocol revision written into every packet, Art-Net 4 "ProtVerLo" = 14.
inline constexpr std::uint16_t PROTOCOL_VERSION = 14;
// Default destination of `apply`: this machine, never the lighting network.
inline constexpr const char* DEFAULT_HOST = "127.0.0.1";
// The UDP port Art-Net 4 assigns to every node (0x1936).
inline constexpr std::uint16_t DEFAULT_PORT = 6454;

// ArtDmx header length: ID 8, OpCode 2, ProtVer 2, Sequence, Physical,
// SubUni, Net 1 each, Length 2 (Art-Net 4, ArtDmx packet definition).
inline constexpr std::size_t HEADER_SIZE = 18;
// The Length field is 16 bits wide, so no packet can carry more data.
inline constexpr std::size_t MAX_DATA_SIZE = 65535;

}  // namespace artnet
