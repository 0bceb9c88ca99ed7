// The CID's text form and the making of new ones.
#include <gtest/gtest.h>

#include <set>

#include "sacn/cid.hpp"

namespace sacn {
namespace {

// The sample is spelled once as bytes and once as text, so each direction is checked against a
// fixed value and not only against the other.
TEST(Cid, TextRoundTripsAndMalformedTextIsRefused) {
    const Cid cid = {0x12, 0x3e, 0x45, 0x67, 0xe8, 0x9b, 0x12, 0xd3,
                     0xa4, 0x56, 0x42, 0x66, 0x14, 0x17, 0x40, 0x00};
    EXPECT_EQ(cid_text(cid), "123e4567-e89b-12d3-a456-426614174000");
    // Upper-case hex must read as the same bytes, although cid_text writes lower case.
    EXPECT_EQ(cid_from_text("123E4567-E89B-12D3-A456-426614174000"), cid);
    // Among these, 42661417400 is one digit short, the underscore replaces the last hyphen, and
    // the all-zero CID is refused although its form is right.
    for (const char* bad : {"", "123e4567e89b12d3a456426614174000", "123e4567-e89b-12d3-a456-42661417400",
                            "123e4567-e89b-12d3-a456-4266141740000", "123e4567-e89b-12d3-a456_426614174000",
                            "123e4567-e89b-12d3-a456-42661417400g", "00000000-0000-0000-0000-000000000000"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(cid_from_text(bad).has_value());
    }
}

TEST(Cid, NewOnesAreVersionFourAndDiffer) {
    std::set<Cid> seen;
    for (int i = 0; i < 100; ++i) {
        const Cid cid = make_cid();
        EXPECT_EQ(cid[6] >> 4, 4);
        // The top two bits must be 10, so byte 8 lies in 0x80 to 0xbf.
        EXPECT_EQ(cid[8] >> 6, 2);
        EXPECT_EQ(cid_from_text(cid_text(cid)), cid);
        seen.insert(cid);
    }
    // The set drops equal values, so any repeat would leave fewer than 100.
    EXPECT_EQ(seen.size(), 100u);
}

}  // namespace
}  // namespace sacn
