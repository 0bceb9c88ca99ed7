#pragma once
// CAM02-UCS as it was: three trigonometric calls per colour.
// Kept as it was before the speed work; see colorimetry/previous/README.md.
#include <array>

#include "colorimetry/cam02_ucs.hpp"

namespace colorimetry::previous {

class Cam02UcsModel {
  public:
    // `white`: the tristimulus values of the adopted white on the same scale
    // as the colours to convert (Y_w = 100 for the fidelity methods).
    explicit Cam02UcsModel(const Xyz& white);

    Cam02UcsColour convert(const Xyz& xyz) const;

  private:
    struct Response {
        double r, g, b;
    };
    Response adapted_response(const Xyz& xyz) const;
    double achromatic(const Response& rgb_a) const;

    std::array<double, 3> gain_{};  // von Kries gains Y_w / RGB_w in CAT02 space
    double f_l_ = 0.0;              // luminance-level adaptation factor F_L
    double n_bb_ = 0.0;             // N_bb = N_cb
    double cz_ = 0.0;               // c·z, the lightness exponent
    double chroma_factor_ = 0.0;    // (1.64 − 0.29^n)^0.73
    double a_white_ = 0.0;          // achromatic response A_w of the white
    double fl_quarter_ = 0.0;       // F_L^0.25
};

}  // namespace colorimetry::previous
