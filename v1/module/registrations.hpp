#pragma once
// One registration function per module function, each defined in the file that binds it.
// module.cpp calls them in the module's registration order.

#include <pybind11/pybind11.h>

namespace tesk::v1::module {

void register_haar_level(pybind11::module_& m);
void register_ihaar_level(pybind11::module_& m);
void register_c_encode_lossy(pybind11::module_& m);
void register_c_decode_lossy(pybind11::module_& m);

}  // namespace tesk::v1::module
