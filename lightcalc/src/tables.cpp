/*
 * Expands 5-nm node tables to 1-nm tables and bundles them with the melanopic and rod tables,
 * which come from a data file or fall back to the built-in ones. tables() builds the bundle on
 * first use and then shares it read-only.
 */
#include "lightcalc/tables.hpp"

#include <string>

#include "lightcalc/error.hpp"
#include "lightcalc/node_tables.hpp"
#include "lightcalc/s026.hpp"

namespace lightcalc {

Table _interp5(std::span<const double> nodes) {
    if (nodes.size() != NODE_COUNT) {
        throw Error(Error::Kind::NodeTable, "таблица должна иметь " + std::to_string(NODE_COUNT) +
                                                " узлов, есть " + std::to_string(nodes.size()));
    }
    Table table{};
    for (std::size_t k = 0; k < TABLE_SIZE; ++k) {
        const std::size_t i = k / 5;
        const std::size_t offset = k % 5;
        if (offset == 0) {
            table[k] = nodes[i];  // on a node: its value exactly
        } else {
            // The last index, 400, is itself a node (i = 80, offset 0), so nodes[i + 1] stays in
            // range.
            table[k] = nodes[i] + (nodes[i + 1] - nodes[i]) * static_cast<double>(offset) / 5.0;
        }
    }
    return table;
}

Tables build_tables(const std::filesystem::path& s026_file) {
    Tables t;
    t.VL = _interp5(V_Y5);
    t.VP = _interp5(VP_Y5);
    t.MEL = _interp5(MEL_Y5);
    t.BLU = _interp5(B_Y5);
    t.MCR = _interp5(MCCREE_Y5);
    // MEL and VP must be filled before this point, since they serve as the fallback. An empty path
    // skips the file reader.
    const S026Tables s026 = s026_file.empty() ? S026Tables{t.MEL, t.VP, S026Source::BuiltIn, {}}
                                              : load_s026_file(s026_file, t.MEL, t.VP);
    t.MEL_S026 = s026.mel;
    t.ROD_S026 = s026.rod;
    t.s026_source = s026.source;
    t.s026_file = s026.file;
    return t;
}

const Tables& tables() {
    // If building throws, the static stays uninitialised and the next call tries again.
    static const Tables loaded = build_tables(s026_file_path());
    return loaded;
}

std::string describe_s026_source(const Tables& t) {
    if (t.s026_source == S026Source::DataFile) {
        return "data file " + t.s026_file.string();
    }
    return "built-in tables";
}

}  // namespace lightcalc
