#include "tavrelo/spectrum_export/spectrum_export.hpp"

#include <algorithm>

#include "tavrelo/atomic_file.hpp"
#include "tavrelo/command_line.hpp"
#include "tavrelo/json_text.hpp"
#include "tavrelo/utf8_text.hpp"

namespace tavrelo::spectrum_export {
namespace {

constexpr std::string_view kTm27Namespace = "http://www.ies.org/iestm2714";
// An export named like an earlier one a thousand times over means the
// folder is not ours to fill.
constexpr int kMaxExportsPerName = 1000;

// XML 1.0 carries no control characters but tab, line feed and carriage
// return; a name typed with one would make the whole document unreadable.
std::string xml_text(std::string_view raw) {
    const std::string text = repair_utf8(raw);
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

void element(std::string& out, std::string_view name, std::string_view text,
             bool required = false) {
    if (text.empty() && !required)
        return;
    out += "    <";
    out += name;
    out += '>';
    out += xml_text(text);
    out += "</";
    out += name;
    out += ">\n";
}

}  // namespace

std::string csv_text(std::span<const double> nm, std::span<const double> values) {
    const std::size_t n = std::min(nm.size(), values.size());
    std::string out = "nm,value\n";
    out.reserve(out.size() + n * 24);
    for (std::size_t i = 0; i < n; ++i) {
        out += json::format_number(nm[i]);
        out += ',';
        out += json::format_number(values[i]);
        out += '\n';
    }
    return out;
}

std::string tm27_text(const Tm27Header& header, std::span<const double> nm,
                      std::span<const double> values) {
    const std::size_t n = std::min(nm.size(), values.size());
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out.reserve(out.size() + 1024 + n * 56);
    out += "<IESTM2714 xmlns=\"";
    out += kTm27Namespace;
    out += "\" version=\"1.0\">\n";
    out += "  <Header>\n";
    // No manufacturer or catalogue number: a lamp measured in the lab has
    // neither on record, and readers take an empty element for the word
    // "None". The dates are XML date-times, as the readers expect.
    element(out, "Description",
            header.measured_at.empty() ? std::string("Spectrum")
                                       : "Spectrum measured " + header.measured_at,
            true);
    element(out, "DocumentCreator", header.creator, true);
    element(out, "UniqueIdentifier", header.identifier);
    element(out, "MeasurementEquipment", header.equipment);
    element(out, "ReportDate", header.measured_at);
    element(out, "DocumentCreationDate", header.created_at, true);
    out += "  </Header>\n";
    out += "  <SpectralDistribution>\n";
    out += "    <SpectralQuantity>relative</SpectralQuantity>\n";
    for (std::size_t i = 0; i < n; ++i) {
        out += "    <SpectralData wavelength=\"";
        out += json::format_number(nm[i]);
        out += "\">";
        out += json::format_number(values[i]);
        out += "</SpectralData>\n";
    }
    out += "  </SpectralDistribution>\n";
    out += "</IESTM2714>\n";
    return out;
}

std::string creator_text(std::string_view program) {
    return std::string(program) + " (TAVRELO Vadozu) " + std::string(cli::project_version());
}

std::string stem_of(const std::filesystem::path& measurement) {
    return measurement.stem().string();
}

std::filesystem::path save_export(const std::filesystem::path& folder, std::string_view stem,
                                  std::string_view extension, std::string_view bytes) {
    // Appended piece by piece: GCC 12 warns falsely (-Wrestrict) about
    // "literal" + std::string temporaries.
    const std::string base(stem);
    std::string suffix(1, '.');
    suffix += extension;
    const auto name_for = [&](int n) {
        std::string name = base;
        if (n > 1) {
            name += '-';
            name += std::to_string(n);
        }
        name += suffix;
        return name;
    };
    std::string exhausted = "слишком много экспортов с именем ";
    exhausted += name_for(1);
    return create_numbered_file(folder, name_for, bytes, kMaxExportsPerName, exhausted);
}

}  // namespace tavrelo::spectrum_export
