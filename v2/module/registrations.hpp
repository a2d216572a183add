#pragma once
// One registration function per module function (or class), each defined in the file that
// binds it. module.cpp calls them in the module's registration order.

#include <pybind11/pybind11.h>

namespace tesk::v2::module {

void register_runtime_info(pybind11::module_& m);
void register_wavelet_forward(pybind11::module_& m);
void register_wavelet_inverse(pybind11::module_& m);
void register_crc32(pybind11::module_& m);

}  // namespace tesk::v2::module
