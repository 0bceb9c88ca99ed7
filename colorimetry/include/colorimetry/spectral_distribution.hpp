#pragma once
// A spectral distribution: wavelengths in nm (ascending, unique) and values.
#include <cstddef>
#include <span>
#include <vector>

#include "colorimetry/result.hpp"

namespace colorimetry {

class SpectralDistribution {
  public:
    SpectralDistribution() = default;

    // Pairs in any order; they are sorted by wavelength, and a wavelength that
    // occurs twice keeps the later sample's value. Lengths must agree and
    // wavelengths must be finite; values are taken as they are (the methods
    // check them).
    static Result<SpectralDistribution> from_samples(std::span<const double> wavelengths_nm,
                                                     std::span<const double> values);

    // Samples at start, start + step, ... (step > 0).
    static SpectralDistribution uniform(double start_nm, double step_nm,
                                        std::vector<double> values);

    std::span<const double> wavelengths() const { return nm_; }
    std::span<const double> values() const { return values_; }
    std::size_t size() const { return nm_.size(); }
    bool empty() const { return nm_.empty(); }
    double first_nm() const { return nm_.front(); }
    double last_nm() const { return nm_.back(); }

    // True when every difference between neighbouring wavelengths is exactly
    // the same double. A device grid rounded to 3 decimals is not uniform.
    bool is_uniform() const { return uniform_; }
    // The smallest difference between neighbouring wavelengths (0 below 2 samples).
    double interval() const { return interval_; }

    // Every value finite.
    bool values_finite() const { return finite_; }
    // Every value finite and not negative.
    bool values_finite_non_negative() const { return finite_non_negative_; }

  private:
    // Every method asks these of its input, some several times: they are
    // taken once, when the distribution is made (it never changes after).
    void survey();

    std::vector<double> nm_;
    std::vector<double> values_;
    bool uniform_ = true;
    double interval_ = 0.0;
    bool finite_ = true;
    bool finite_non_negative_ = true;
};

}  // namespace colorimetry
