#pragma once
// The 1-nm weighting tables, built once when the library is first used.
#include <array>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

namespace lightcalc {

inline constexpr std::size_t NODE_COUNT = 81;   // 380, 385, ..., 780 nm
inline constexpr std::size_t TABLE_SIZE = 401;  // 380, 381, ..., 780 nm

using Table = std::array<double, TABLE_SIZE>;

// The table grid 380, 381, ..., 780 nm.
inline constexpr std::array<double, TABLE_SIZE> NM_TABLES = [] {
    std::array<double, TABLE_SIZE> grid{};
    for (std::size_t i = 0; i < TABLE_SIZE; ++i) {
        grid[i] = 380.0 + static_cast<double>(i);
    }
    return grid;
}();

// A node table to its 1-nm table, linearly between neighbouring nodes (a
// grid point on a node takes the node's value exactly). Throws
// Error(NodeTable) "таблица должна иметь 81 узлов, есть {count}" unless
// `nodes` holds exactly 81 values.
Table _interp5(std::span<const double> nodes);

enum class S026Source {
    DataFile,  // "data/cies026.csv" was found and had usable rows
    BuiltIn,   // the built-in melanopic and scotopic tables
};

// Melanopic and rod tables in use, with where they came from.
struct S026Tables {
    Table mel{};
    Table rod{};
    S026Source source = S026Source::BuiltIn;
    std::filesystem::path file;  // the data file read, when source is DataFile
};

struct Tables {
    Table VL{};   // photopic
    Table VP{};   // scotopic (fallback of ROD_S026)
    Table MEL{};  // melanopic (fallback of MEL_S026)
    Table BLU{};  // blue-light hazard
    Table MCR{};  // photosynthetic quantum yield
    Table MEL_S026{};
    Table ROD_S026{};
    S026Source s026_source = S026Source::BuiltIn;
    std::filesystem::path s026_file;
};

// Tables with the melanopic and rod tables read from `s026_file`, or the
// built-in ones when that file is missing or unusable. An empty path means
// the built-in ones.
Tables build_tables(const std::filesystem::path& s026_file);

// The library's tables: built on first use (thread-safe) with the data
// file found by `s026_file_path()`, then read-only.
const Tables& tables();

// A readable account of where the S 026 tables came from, e.g.
// "data file /opt/tavrelo/share/.../cies026.csv" or "built-in tables".
std::string describe_s026_source(const Tables& t);

}  // namespace lightcalc
