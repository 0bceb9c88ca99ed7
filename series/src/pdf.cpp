/*
 * Builds a PDF 1.4 file in memory, with vector shapes and text set in one embedded TrueType font.
 * Document parses the font once and gives each new page a pointer to it and to a shared list of
 * drawn characters. Drawing calls append PDF operators to their own page, turning y over on the
 * way. Document::bytes then numbers and joins the objects, taking glyph widths and the map back to
 * Unicode from the shared list. It therefore describes what was drawn before the call, and it can
 * be called again after more drawing.
 */
#include "series/pdf.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "tavrelo/utf8_text.hpp"

// DejaVu Sans, built into the program (see font_data.cpp).
extern "C" const unsigned char tavrelo_series_font[];
extern "C" const unsigned char tavrelo_series_font_end[];

namespace series::pdf {
namespace {

// Prints three decimals and drops the zeros at the end: 12.500 becomes "12.5" and 100.000 becomes
// "100". The decimal point stops the first loop, so the zeros of 100 itself stay.
std::string number(double v) {
    // Without this a tiny negative such as -0.0004 would print as "-0".
    if (std::fabs(v) < 5e-4)
        v = 0.0;
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", v);
    std::string s = text;
    while (s.back() == '0')
        s.pop_back();
    if (s.back() == '.')
        s.pop_back();
    return s;
}

// Decodes by lead byte: its high bits tell how many continuation bytes follow, each adding six
// bits. The bytes D0 9F give 0x10, then 0x10 << 6 | 0x1F = 0x41F, the letter П.
std::vector<std::uint32_t> code_points(std::string_view utf8) {
    std::vector<std::uint32_t> out;
    const std::string valid = tavrelo::repair_utf8(std::string(utf8));
    for (std::size_t i = 0; i < valid.size();) {
        const auto c = static_cast<unsigned char>(valid[i]);
        std::uint32_t cp = c;
        int extra = 0;
        if (c >= 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else if (c >= 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if (c >= 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        }
        ++i;
        // The size check keeps a sequence cut off at the end of the string from reading past it.
        for (int k = 0; k < extra && i < valid.size(); ++k, ++i)
            cp = (cp << 6) | (static_cast<unsigned char>(valid[i]) & 0x3F);
        out.push_back(cp);
    }
    return out;
}

}  // namespace

// The font's tables that a PDF needs: glyph ids by code point (cmap format
// 4, the Basic Multilingual Plane), advance widths, the font's box.
class Font {
  public:
    // The font's size is the distance between the two linker symbols. The table directory has to
    // be read first, since table() looks offsets up in it, and hmtx_ and metrics_ are only noted
    // here for advance() to use later.
    Font() : data_(tavrelo_series_font), size_(static_cast<std::size_t>(
                                             tavrelo_series_font_end - tavrelo_series_font)) {
        const std::size_t tables = u16(4);
        for (std::size_t i = 0; i < tables; ++i) {
            // The directory starts after a 12-byte header; each 16-byte record holds a four-letter
            // tag, a checksum, the table's offset at +8 and its length.
            const std::size_t at = 12 + 16 * i;
            tables_[std::string(reinterpret_cast<const char*>(data_ + at), 4)] = u32(at + 8);
        }
        const std::size_t head = table("head");
        units_ = u16(head + 18);
        bbox_ = {s16(head + 36), s16(head + 38), s16(head + 40), s16(head + 42)};
        const std::size_t hhea = table("hhea");
        ascent_ = s16(hhea + 4);
        descent_ = s16(hhea + 6);
        metrics_ = u16(hhea + 34);
        hmtx_ = table("hmtx");
        read_cmap();
    }

    // Glyph 0, the font's "missing character" sign, stands for whatever the font cannot draw, so
    // unknown text still takes up room on the page.
    std::uint16_t glyph(std::uint32_t cp) const {
        const auto it = glyphs_.find(cp);
        return it == glyphs_.end() ? 0 : it->second;
    }
    // Advance width in thousandths of the size.
    double advance(std::uint16_t glyph) const {
        // The table may hold fewer width records than there are glyphs; the glyphs beyond its end
        // share the last recorded width.
        const std::size_t i = std::min<std::size_t>(glyph, metrics_ - 1);
        return u16(hmtx_ + 4 * i) * 1000.0 / units_;
    }
    // From font units to the thousandths that PDF font dictionaries expect: at 2048 units per em,
    // 1024 becomes 500.
    double scale(double v) const { return v * 1000.0 / units_; }
    const unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }
    // The casts cut towards zero: at 2048 units per em, -483 scales to -235.8 and is written as
    // -235.
    std::array<int, 4> bbox() const {
        return {static_cast<int>(scale(bbox_[0])), static_cast<int>(scale(bbox_[1])),
                static_cast<int>(scale(bbox_[2])), static_cast<int>(scale(bbox_[3]))};
    }
    int ascent() const { return static_cast<int>(scale(ascent_)); }
    int descent() const { return static_cast<int>(scale(descent_)); }

  private:
    std::size_t table(const char* tag) const {
        const auto it = tables_.find(tag);
        if (it == tables_.end())
            throw std::runtime_error(std::string("шрифт без таблицы ") + tag);
        return it->second;
    }
    // Font files are big-endian, so the bytes are joined by hand. All numeric reads of the font
    // come through here, and an offset beyond the data throws instead of reading on.
    std::uint16_t u16(std::size_t at) const {
        if (at + 2 > size_)
            throw std::runtime_error("шрифт повреждён");
        return static_cast<std::uint16_t>(data_[at] << 8 | data_[at + 1]);
    }
    std::int16_t s16(std::size_t at) const { return static_cast<std::int16_t>(u16(at)); }
    std::uint32_t u32(std::size_t at) const {
        return static_cast<std::uint32_t>(u16(at)) << 16 | u16(at + 2);
    }

    // Spreads the segments of the first Windows Unicode format 4 subtable into a plain map, so
    // that glyph() needs no knowledge of the format. Subtables of other kinds are passed over; if
    // none fits, the constructor fails.
    void read_cmap() {
        const std::size_t cmap = table("cmap");
        const std::size_t count = u16(cmap + 2);
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t rec = cmap + 4 + 8 * i;
            if (u16(rec) != 3 || u16(rec + 2) != 1)
                continue;  // Windows, Unicode BMP
            const std::size_t sub = cmap + u32(rec + 4);
            if (u16(sub) != 4)
                continue;
            const std::size_t segments = u16(sub + 6) / 2;
            const std::size_t ends = sub + 14;
            // The extra 2 skips a padding word between the end codes and the start codes.
            const std::size_t starts = ends + 2 * segments + 2;
            const std::size_t deltas = starts + 2 * segments;
            const std::size_t offsets = deltas + 2 * segments;
            for (std::size_t s = 0; s < segments; ++s) {
                const std::uint32_t end = u16(ends + 2 * s);
                const std::uint32_t start = u16(starts + 2 * s);
                const std::uint16_t delta = u16(deltas + 2 * s);
                const std::size_t offset_at = offsets + 2 * s;
                const std::uint16_t offset = u16(offset_at);
                // The last segment of the format is a closing mark at 0xFFFF, which is left out.
                // The counter has 32 bits, so it can step past a 16-bit end without wrapping
                // round.
                for (std::uint32_t cp = start; cp <= end && cp != 0xFFFF; ++cp) {
                    std::uint16_t g = 0;
                    if (offset == 0) {
                        // The sum is meant to wrap at 65536: for code 0x41 and delta 0xFFE3 it is
                        // 0x10024, cut to glyph 0x24, that is 36.
                        g = static_cast<std::uint16_t>(cp + delta);
                    } else {
                        // The offset counts from its own place in the file, not from the start of
                        // the table, hence offset_at in the sum. A raw 0 means no glyph and must
                        // not have the delta added.
                        const std::uint16_t raw = u16(offset_at + offset + 2 * (cp - start));
                        g = raw == 0 ? 0 : static_cast<std::uint16_t>(raw + delta);
                    }
                    if (g != 0)
                        glyphs_[cp] = g;
                }
            }
            return;
        }
        throw std::runtime_error("шрифт без таблицы символов Unicode");
    }

    const unsigned char* data_;
    std::size_t size_;
    std::map<std::string, std::size_t> tables_;
    std::map<std::uint32_t, std::uint16_t> glyphs_;
    std::uint16_t units_ = 2048;
    std::array<int, 4> bbox_{};
    int ascent_ = 0;
    int descent_ = 0;
    std::size_t metrics_ = 1;
    std::size_t hmtx_ = 0;
};

// Sets the stroke colour (RG) and the fill colour (rg) together, so lines, filled shapes and text
// drawn afterwards all take it, until the next call on the same page.
void Page::colour(Colour c) {
    ops_ += number(c.r) + " " + number(c.g) + " " + number(c.b) + " RG " + number(c.r) + " " +
            number(c.g) + " " + number(c.b) + " rg\n";
}

void Page::line_width(double w) {
    ops_ += number(w) + " w\n";
}

// Three units drawn, two skipped; an empty array brings back the solid line. The setting stays on
// for later strokes of the page.
void Page::dash(bool on) {
    ops_ += on ? "[3 2] 0 d\n" : "[] 0 d\n";
}

void Page::line(double x1, double y1, double x2, double y2) {
    ops_ += number(x1) + " " + number(flip(y1)) + " m " + number(x2) + " " + number(flip(y2)) +
            " l S\n";
}

// One path with a single stroke at the end, so corners are joined and a dash pattern runs on
// through them. Fewer than two points leave no operators behind.
void Page::polyline(const std::vector<std::pair<double, double>>& points) {
    if (points.size() < 2)
        return;
    for (std::size_t i = 0; i < points.size(); ++i)
        ops_ += number(points[i].first) + " " + number(flip(points[i].second)) +
                (i == 0 ? " m\n" : " l\n");
    ops_ += "S\n";
}

// PDF measures a rectangle from its lower left corner with y upwards, so it is the bottom edge, y
// + h, that is flipped.
void Page::rect(double x, double y, double w, double h, bool fill) {
    ops_ += number(x) + " " + number(flip(y + h)) + " " + number(w) + " " + number(h) +
            (fill ? " re f\n" : " re S\n");
}

// Filled, with no outline. The factor 0.5523 sets the control points so that each cubic curve
// stays close to a quarter circle: a radius of 10 puts them 5.523 from the quarter's ends.
void Page::circle(double x, double y, double r) {
    // Four Bézier quarters.
    const double k = 0.5523 * r;
    // Flipped once; from here on the offsets are in PDF's own upward direction.
    const double cy = flip(y);
    ops_ += number(x + r) + " " + number(cy) + " m ";
    ops_ += number(x + r) + " " + number(cy + k) + " " + number(x + k) + " " + number(cy + r) +
            " " + number(x) + " " + number(cy + r) + " c ";
    ops_ += number(x - k) + " " + number(cy + r) + " " + number(x - r) + " " + number(cy + k) +
            " " + number(x - r) + " " + number(cy) + " c ";
    ops_ += number(x - r) + " " + number(cy - k) + " " + number(x - k) + " " + number(cy - r) +
            " " + number(x) + " " + number(cy - r) + " c ";
    ops_ += number(x + k) + " " + number(cy - r) + " " + number(x + r) + " " + number(cy - k) +
            " " + number(x + r) + " " + number(cy) + " c f\n";
}

// Writes glyph ids, not characters: four hex digits each, which Identity-H reads as two-byte
// codes. The point (x, y) is the start of the baseline.
void Page::text(double x, double y, double size, std::string_view utf8) {
    std::string hex;
    char buffer[8];
    for (const std::uint32_t cp : code_points(utf8)) {
        // Without this record the glyph would get the default width in bytes() and could not be
        // copied out of the PDF as text.
        used_->push_back(cp);
        std::snprintf(buffer, sizeof buffer, "%04X", font_->glyph(cp));
        hex += buffer;
    }
    ops_ += "BT /F1 " + number(size) + " Tf " + number(x) + " " + number(flip(y)) + " Td <" +
            hex + "> Tj ET\n";
}

Document::Document() : font_(std::make_unique<Font>()) {}

// Defined here because font_ can delete a Font only where that class is complete.
Document::~Document() = default;

// Each page is a separate heap object, so the returned reference stays good while more pages are
// added. The page points into this Document and must not be used after it is gone.
Page& Document::new_page() {
    pages_.push_back(std::make_unique<Page>());
    pages_.back()->used_ = &used_;
    pages_.back()->font_ = font_.get();
    return *pages_.back();
}

// Adds the same advances that the PDF's width table carries, so the result matches the drawn text:
// 600 thousandths at size 10 make 6 units. Measuring does not mark characters as used.
double Document::text_width(std::string_view utf8, double size) const {
    double units = 0.0;
    for (const std::uint32_t cp : code_points(utf8))
        units += font_->advance(font_->glyph(cp));
    return units * size / 1000.0;
}

std::string Document::bytes() const {
    // The four high bytes in the second line tell transfer programs that the file is binary.
    std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    // An object's number is its place in `offsets`, counted from 1, so the order of calls below
    // fixes the numbers. The fixed references such as "4 0 R" depend on it: an object added before
    // the pages shifts them, and first_page with them.
    auto object = [&](const std::string& body) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
        return offsets.size();
    };
    auto stream = [&](const std::string& dict, std::string_view data) {
        offsets.push_back(out.size());
        out += std::to_string(offsets.size()) + " 0 obj\n<< " + dict +
               " /Length " + std::to_string(data.size()) + " >>\nstream\n";
        out.append(data);
        out += "\nendstream\nendobj\n";
        return offsets.size();
    };
    // Objects 1 and 2 are the catalogue and the page tree, written first
    // with the numbers the pages will have.
    const std::size_t first_page = 8;
    // A page and its content stream take two numbers, so the pages are 8, 10, 12 and so on.
    std::string kids;
    for (std::size_t i = 0; i < pages_.size(); ++i)
        kids += std::to_string(first_page + 2 * i) + " 0 R ";
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pages_.size()) +
           " >>");
    // 3: the font file; 4: its descriptor; 5: the CID font; 6: ToUnicode; 7: Type0.
    stream("/Length1 " + std::to_string(font_->size()),
           std::string_view(reinterpret_cast<const char*>(font_->data()), font_->size()));
    const auto box = font_->bbox();
    object("<< /Type /FontDescriptor /FontName /DejaVuSans /Flags 32 /FontBBox [" +
           std::to_string(box[0]) + " " + std::to_string(box[1]) + " " + std::to_string(box[2]) +
           " " + std::to_string(box[3]) + "] /ItalicAngle 0 /Ascent " +
           std::to_string(font_->ascent()) + " /Descent " + std::to_string(font_->descent()) +
           " /CapHeight 729 /StemV 80 /FontFile2 3 0 R >>");
    std::set<std::uint32_t> used(used_.begin(), used_.end());
    // Two characters may share a glyph, while the map back to text has one entry per glyph. The
    // set is sorted and emplace keeps the first, so the lower code point wins.
    std::map<std::uint16_t, std::uint32_t> by_glyph;
    for (const std::uint32_t cp : used)
        by_glyph.emplace(font_->glyph(cp), cp);
    std::string widths;
    for (const auto& [glyph, cp] : by_glyph)
        widths += std::to_string(glyph) + " [" + number(font_->advance(glyph)) + "] ";
    object("<< /Type /Font /Subtype /CIDFontType2 /BaseFont /DejaVuSans /CIDSystemInfo << "
           "/Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor 4 0 R "
           "/CIDToGIDMap /Identity /DW 600 /W [" +
           widths + "] >>");
    std::string cmap =
        "/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CIDSystemInfo << "
        "/Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def /CMapName /Adobe-Identity-UCS "
        "def /CMapType 2 def 1 begincodespacerange <0000> <FFFF> endcodespacerange\n";
    std::vector<std::pair<std::uint16_t, std::uint32_t>> pairs(by_glyph.begin(), by_glyph.end());
    // A bfchar block may hold at most 100 entries: 250 pairs go out as blocks of 100, 100 and 50.
    for (std::size_t i = 0; i < pairs.size(); i += 100) {
        const std::size_t n = std::min<std::size_t>(100, pairs.size() - i);
        cmap += std::to_string(n) + " beginbfchar\n";
        char line[40];
        for (std::size_t k = i; k < i + n; ++k) {
            std::snprintf(line, sizeof line, "<%04X> <%04X>\n", pairs[k].first,
                          static_cast<unsigned>(pairs[k].second));
            cmap += line;
        }
        cmap += "endbfchar\n";
    }
    cmap += "endcmap CMapName currentdict /CMap defineresource pop end end\n";
    stream("", cmap);
    object("<< /Type /Font /Subtype /Type0 /BaseFont /DejaVuSans /Encoding /Identity-H "
           "/DescendantFonts [5 0 R] /ToUnicode 6 0 R >>");
    for (const auto& page : pages_) {
        // The number object() is about to give this page; its content stream has to follow at once
        // to be self + 1.
        const std::size_t self = offsets.size() + 1;
        object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(page->width) + " " +
               number(page->height) + "] /Resources << /Font << /F1 7 0 R >> >> /Contents " +
               std::to_string(self + 1) + " 0 R >>");
        stream("", page->ops_);
    }
    // The recorded offsets are byte positions in `out`, so text may only be added at its end,
    // never put in earlier.
    const std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(offsets.size() + 1) + "\n0000000000 65535 f \n";
    char entry[24];
    for (const std::size_t offset : offsets) {
        // Each entry must be exactly 20 bytes long, the space before the line break included,
        // because readers find entries by multiplication.
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        out += entry;
    }
    // Size counts the free entry 0 too: two pages make 7 + 4 = 11 objects and a Size of 12.
    out += "trailer\n<< /Size " + std::to_string(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return out;
}

}  // namespace series::pdf
