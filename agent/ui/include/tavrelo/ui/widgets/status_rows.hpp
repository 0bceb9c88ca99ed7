#pragma once
// What the Status screen's cards say about a record, apart from widgets:
// the rows of each card with their fall-back texts, the row text and the
// title colours. Free functions over values, checked by tests and by the
// self-test without a display.
#include <string>
#include <utility>
#include <vector>

#include "tavrelo/record.hpp"

namespace tavrelo::status {

inline constexpr char kGoodColour[] = "#1e9e5a";
inline constexpr char kBadColour[] = "#cc3b47";

using Rows = std::vector<std::pair<std::string, std::string>>;

// "{key}:  {value}".
std::string row_text(const std::string& key, const std::string& value);
// The card's style sheet: only the title turns green or red.
std::string title_style(bool ok);
// A field in its plain text form: a string as it is, anything else as JSON.
std::string plain_text(const Record& value);

// The rows of each card for a record, in the order the card shows them.
Rows service_rows(const Record& record);
Rows spectrometer_rows(const Record& record);  // port and model
Rows artnet_rows(const Record& record);
// The other controllers an Art-Net record names in "conflicts", as one
// line; "" when there are none.
std::string conflict_sources(const Record& record);

// Throws std::runtime_error naming the first rule that does not hold.
void self_check();

}  // namespace tavrelo::status
