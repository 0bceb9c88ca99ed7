#pragma once
// The basic methods of the colorimetry facility in one include.
#include "colorimetry/cct.hpp"
#include "colorimetry/chromaticity.hpp"
#include "colorimetry/colour_rendering.hpp"
#include "colorimetry/grid.hpp"
#include "colorimetry/illuminants.hpp"
#include "colorimetry/result.hpp"
#include "colorimetry/spectral_distribution.hpp"
#include "colorimetry/tables.hpp"
#include "colorimetry/tristimulus.hpp"
