/*
 * Forces each of the eight tables listed below to load, then carries D65 through integration,
 * chromaticity and colour rendering, and throws std::runtime_error with a named cause at the first
 * check that fails.
 */
#include "colorimetry/self_check.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "colorimetry/cct.hpp"
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/colour_rendering.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tristimulus.hpp"

namespace colorimetry {
namespace {

void expect(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error("colorimetry self-check: " + what);
    }
}

}  // namespace

void self_check() {
    for (const TableId id : {TableId::cmf_1931_2deg, TableId::cmf_1964_10deg,
                             TableId::daylight_components, TableId::illuminants, TableId::tcs,
                             TableId::cqs_vs, TableId::ces_1nm, TableId::ces_5nm}) {
        (void)table(id);  // throws with the table's name when its text is broken
    }
    const auto d65 = table(TableId::illuminants).distribution("D65");
    expect(d65.ok(), "no D65 in the illuminant table");
    // value() may be read here because expect has already thrown if the lookup failed; each later
    // step leans on the check before it in the same way.
    const auto xyz = tristimulus_emitter(d65.value());
    expect(xyz.ok(), "D65 does not integrate");
    const auto xy = xy_from(xyz.value());
    // CIE 015:2018 gives D65 at x = 0.31272, y = 0.32903 (2° observer).
    expect(xy.ok() && std::abs(xy.value().x - 0.31272) < 1e-4 &&
               std::abs(xy.value().y - 0.32903) < 1e-4,
           "D65 does not come out at its published chromaticity");
    // A daylight spectrum is compared with a daylight reference, so Ra should come out almost at
    // 100; the bound of 99.9 leaves room for small numerical differences.
    const auto cr = colour_rendering(d65.value());
    expect(cr.ok() && cr.value().ra > 99.9, "D65 does not render as its own reference");
}

}  // namespace colorimetry
