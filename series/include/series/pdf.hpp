#pragma once
// A small PDF writer for the series' report, so that the console command
// (built for Windows too, where the agent's Qt is not) and the window give
// the same report: A4 pages of lines, rectangles and text. Text is set in
// DejaVu Sans, built into the program and embedded in the file (the texts
// are Russian; the PDF standard fonts have no Cyrillic), with a ToUnicode
// map so that the text can be searched and copied.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace series::pdf {

struct Colour {
    double r = 0.0, g = 0.0, b = 0.0;
};

// One page; coordinates in points from the top left corner.
class Page {
  public:
    void colour(Colour c);  // for lines and fills
    void line_width(double w);
    void dash(bool on);
    void line(double x1, double y1, double x2, double y2);
    void polyline(const std::vector<std::pair<double, double>>& points);
    void rect(double x, double y, double w, double h, bool fill);
    void circle(double x, double y, double r);
    // Left-aligned text with its baseline at y.
    void text(double x, double y, double size, std::string_view utf8);

    double width = 595.28;   // A4
    double height = 841.89;

  private:
    friend class Document;
    double flip(double y) const { return height - y; }
    std::string ops_;
    std::vector<std::uint32_t>* used_ = nullptr;  // the document's glyphs used
    class Font* font_ = nullptr;
};

class Document {
  public:
    Document();
    ~Document();
    Page& new_page();
    // Width of `utf8` at `size` points.
    double text_width(std::string_view utf8, double size) const;
    std::string bytes() const;

  private:
    std::unique_ptr<class Font> font_;
    std::vector<std::unique_ptr<Page>> pages_;
    std::vector<std::uint32_t> used_;  // code points shown
};

}  // namespace series::pdf
