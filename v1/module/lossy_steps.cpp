/*
 * Derives the quantiser steps from quality and scale, and turns one value into a 16-bit sample.
 */
#include "lossy_steps.hpp"

#include <algorithm>
#include <cmath>

namespace tesk::v1::module {

LossySteps lossy_steps(float quality, float scale) {
    LossySteps steps{};
    // Quality 10 at scale 1 gives dead zone 0 and both steps 1; quality 0 at scale 4 gives 8, 32
    // and 64.
    steps.dead_zone = std::max(scale * 2.0f - quality * 0.2f, 0.0f);
    steps.level2 = std::max(scale * 8.0f - quality * 0.75f, 1.0f);
    steps.level1 = std::max(scale * 16.0f - quality * 1.5f, 1.0f);
    return steps;
}

std::int16_t quantize_deadzone(float x, float step, float dead_zone) {
    if (dead_zone > std::fabs(x)) return 0;
    const float rounded = std::round(x / step);
    if (!(rounded >= -2147483648.0f && rounded < 2147483648.0f)) return 0;
    // Keeps the low 16 bits, so 40000 becomes -25536.
    const auto wide = static_cast<std::uint32_t>(static_cast<std::int32_t>(rounded));
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(wide));
}

}  // namespace tesk::v1::module
