// Writes src/planck_locus_table.inc: the Planckian rows of Ohno's method,
// computed from Planck's law, as hexadecimal literals so that the compiled-in
// doubles are exactly the computed ones.
// Usage: colorimetry_planck_locus_table > colorimetry/src/planck_locus_table.inc
#include <cstdio>

#include "planck_locus.hpp"

int main() {
    using colorimetry::PlanckTable;
    namespace detail = colorimetry::detail;
    const detail::PlanckianRows longer = detail::computed_rows(PlanckTable::to_100000k);
    const detail::PlanckianRows shorter = detail::computed_rows(PlanckTable::to_25000k);
    std::printf(
        "// Written by colorimetry/tools/planck_locus_table.cpp; do not edit.\n"
        "// (u, v) of a Planckian radiator, 2° observer over 360..780 nm, at each\n"
        "// temperature of ohno_temperatures(1000, 100000).\n"
        "constexpr double kLongTableUv[%zu][2] = {\n",
        longer.t.size());
    for (std::size_t i = 0; i < longer.t.size(); ++i) {
        std::printf("    {%a, %a},\n", longer.u[i], longer.v[i]);
    }
    std::printf(
        "};\n"
        "// The same at 24999 K and 25000 K, where the 25000 K table ends.\n"
        "constexpr std::array<std::array<double, 2>, 2> kShortTableClosingUv{{\n");
    for (std::size_t i = shorter.t.size() - 2; i < shorter.t.size(); ++i) {
        std::printf("    {%a, %a},\n", shorter.u[i], shorter.v[i]);
    }
    std::printf("}};\n");
    return 0;
}
