#pragma once
// The device's own metrics block inside a result frame: 82 float32 values,
// every 4 bytes from offset 40 to 364. "Verified" rows were confirmed against
// the device's display and export; the other 8 are copied but unconfirmed.
#include <array>
#include <cstddef>
#include <string_view>

namespace hpcs {

struct MetricRow {
    std::size_t offset;  // byte offset in the frame, header included
    std::string_view key;
    bool verified;
};

inline constexpr std::size_t SPEC_OFF = 388;  // first spectrum value in the frame
inline constexpr std::size_t kMetricCount = 82;
inline constexpr std::size_t kVerifiedMetricCount = 74;

// clang-format off
inline constexpr std::array<MetricRow, kMetricCount> METRICS{{
    {40, "lux", true},           {44, "fc", true},            {48, "cct", true},
    {52, "duv", true},           {56, "x", true},             {60, "y", true},
    {64, "x10", true},           {68, "y10", true},           {72, "u", true},
    {76, "v", true},             {80, "up", true},            {84, "vp", true},
    {88, "sdcm", true},          {92, "ra", true},            {96, "r1", true},
    {100, "r2", true},           {104, "r3", true},           {108, "r4", true},
    {112, "r5", true},           {116, "r6", true},           {120, "r7", true},
    {124, "r8", true},           {128, "r9", true},           {132, "r10", true},
    {136, "r11", true},          {140, "r12", true},          {144, "r13", true},
    {148, "r14", true},          {152, "r15", true},          {156, "ee", true},
    {160, "sp", true},           {164, "dominant_nm", true},  {168, "purity_pct", true},
    {172, "half_width_nm", true},{176, "peak_nm", true},      {180, "center_nm", true},
    {184, "centroid_nm", true},  {188, "r_ratio", true},      {192, "g_ratio", true},
    {196, "b_ratio", true},      {200, "be", true},           {204, "bek", true},
    {208, "risk_level", true},   {212, "ebi", true},          {216, "eml", true},
    {220, "eeml", true},         {224, "eml_ratio", true},    {228, "edi", true},
    {232, "cqs", true},          {236, "rf", true},           {240, "rg", true},
    {244, "tlci", true},         {248, "ssi", true},          {252, "freq_hz", false},
    {256, "flick_pct", false},   {260, "flicker_index", false},{264, "duty_pct", false},
    {268, "flick_cycle_ms", false},{272, "par", true},        {276, "ppfd", true},
    {280, "ppfd_uv", true},      {284, "ppfd_b", true},       {288, "ppfd_g", true},
    {292, "ppfd_r", true},       {296, "ppfd_fr", true},      {300, "ppfd_ir", true},
    {304, "kppfv", true},        {308, "erb_ratio", true},    {312, "ypfd", false},
    {316, "ech_a", false},       {320, "ech_b", false},       {324, "dli", true},
    {328, "cli", true},          {332, "eb", true},           {336, "eg", true},
    {340, "er", true},           {344, "efr", true},          {348, "eir", true},
    {352, "integ_ms", true},     {356, "v_peak", true},       {360, "v_dark", true},
    {364, "v_dark_dac", true},
}};
// clang-format on

// Index of `key` in METRICS, or kMetricCount when there is no such row.
constexpr std::size_t metric_index(std::string_view key) {
    for (std::size_t i = 0; i < METRICS.size(); ++i) {
        if (METRICS[i].key == key) {
            return i;
        }
    }
    return kMetricCount;
}

}  // namespace hpcs
