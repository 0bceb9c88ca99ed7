#pragma once
// CIECAM02 forward model and its CAM02-UCS uniform space, as the colour
// fidelity methods use them: adapting luminance L_A = 100 cd/m², background
// Y_b = 20, average surround, illuminant discounted (D = 1). Sources: CIE
// 159:2004 and Luo, Cui & Li, "Uniform colour spaces based on CIECAM02",
// Color Res. Appl. 31 (2006).
#include <array>
#include <cstddef>
#include <span>

#include "colorimetry/tristimulus.hpp"

namespace colorimetry {

// One colour in CAM02-UCS with the CIECAM02 hue angle it came from.
struct Cam02UcsColour {
    double j_prime = 0.0;  // J' = 1.7 J / (1 + 0.007 J)
    double a_prime = 0.0;  // M' cos h
    double b_prime = 0.0;  // M' sin h
    double hue_deg = 0.0;  // CIECAM02 h in [0, 360)
};

// The viewing conditions fixed for one adopted white. Construction does the
// per-white work once; converting a colour then costs a few powers.
class Cam02UcsModel {
  public:
    // `white`: the tristimulus values of the adopted white on the same scale
    // as the colours to convert (Y_w = 100 for the fidelity methods).
    explicit Cam02UcsModel(const Xyz& white);

    Cam02UcsColour convert(const Xyz& xyz) const;
    // J', a' and b' only: hue_deg is NaN. The hue angle costs an atan2
    // that a colour difference does not need.
    Cam02UcsColour convert_without_hue(const Xyz& xyz) const;

    enum class Hue { computed, skipped };
    // Many colours at once, each exactly as convert() (or, with
    // Hue::skipped, convert_without_hue()) gives it, in about half the time
    // per colour. Throws std::invalid_argument when the sizes differ.
    void convert_many(std::span<const Xyz> xyz, std::span<Cam02UcsColour> out, Hue hue) const;

  private:
    struct Response {
        double r, g, b;
    };
    static constexpr std::size_t kChunk = 64;
    void convert_chunk(const Xyz* xyz, Cam02UcsColour* out, std::size_t n, bool with_hue) const;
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

}  // namespace colorimetry
