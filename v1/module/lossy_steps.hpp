#pragma once
// The quantiser of the lossy layered codec: its steps, derived from quality and sample scale,
// and the dead-zone quantisation of one value. Encoder and decoder compute the steps in single
// precision with each product, difference and maximum rounded on its own.

#include <pybind11/pybind11.h>

#include <cstdint>

namespace tesk::v1::module {

struct LossySteps {
    float dead_zone;  // values of smaller magnitude become 0 (encoder only)
    float level2;     // step of the level-2 detail bands
    float level1;     // step of the level-1 detail bands
};

// Sample scale: 4 when the options hold the key "bit10" (whatever its value), else 1.
inline float lossy_scale(const pybind11::dict& options) { return options.contains("bit10") ? 4.0f : 1.0f; }

LossySteps lossy_steps(float quality, float scale);

// x / step rounded half away from zero, wrapped to 16 bits; 0 inside the dead zone and for
// values that are not finite or round outside the signed 32-bit range.
std::int16_t quantize_deadzone(float x, float step, float dead_zone);

}  // namespace tesk::v1::module
