#pragma once
// The source's CID as a UUID: made once (random, version 4) and kept, so
// that receivers see one source across restarts; and its text form
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx".
#include <optional>
#include <string>
#include <string_view>

#include "sacn/packet.hpp"

namespace sacn {

// A new random CID (RFC 4122 version 4, variant 1).
Cid make_cid();

// Lowercase hex with the four hyphens.
std::string cid_text(const Cid& cid);

// The CID `text` names (either case, with the hyphens where they belong);
// none for anything else, and none for the nil UUID, which names nobody.
std::optional<Cid> cid_from_text(std::string_view text);

}  // namespace sacn
