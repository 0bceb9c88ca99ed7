#pragma once
// The Planckian locus behind Ohno's method: (u, v) of a Planckian radiator
// at each temperature of a fine table.
//
// Computing the table costs about 2.9 million expm1 calls (20 ms), which
// was most of the first colour evaluation of every process. The rows depend
// on nothing but the 2° observer and the radiation constants, so they are
// computed once by tools/planck_locus_table.cpp and compiled in; a test
// recomputes them and requires the same doubles.
#include <span>
#include <vector>

#include "colorimetry/cct.hpp"

namespace colorimetry::detail {

// Rows are searched in blocks of this many, each block inside a (u, v) box.
inline constexpr std::size_t kBlockRows = 32;

struct PlanckianRows {
    std::vector<double> t, u, v;
    struct Box {
        double u_min, u_max, v_min, v_max;
    };
    std::vector<Box> boxes;  // one per kBlockRows rows; filled by add_boxes()
};

void add_boxes(PlanckianRows& rows);

// The first row nearest to (u, v) in the plane, as a scan of every row in
// order keeping the first strictly smaller squared distance would give. A
// block whose box is farther than the best row so far is skipped: the
// distance to the box is computed with the same roundings as the distance
// to a row, and rounding keeps order, so it is never above any row's.
std::size_t nearest_row(const PlanckianRows& rows, double u, double v);

// Temperatures of Ohno's table: 1 K apart at `start`, then growing by a
// ratio that falls linearly from 1.001 at 1000 K to 1.0001 at 100000 K,
// closed by end − 1 and end.
std::vector<double> ohno_temperatures(double start, double end);

// (u, v) of a Planckian radiator at each temperature, 2° observer over
// 360..780 nm, from Planck's law.
void add_computed_rows(PlanckianRows& rows, std::span<const double> temperatures);

// The whole table from Planck's law, as the compiled-in one was made.
PlanckianRows computed_rows(PlanckTable which);

// The table Ohno's method searches: the compiled-in rows.
const PlanckianRows& planckian_rows(PlanckTable which);

// The 25000 K table ends on two rows of its own (24999 K and 25000 K);
// the rest are the first rows of the 100000 K table.
inline constexpr double kShortTableEndK = 25000.0;
inline constexpr double kLongTableEndK = 100000.0;
inline constexpr double kTableStartK = 1000.0;

}  // namespace colorimetry::detail
