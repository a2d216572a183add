// The tesk_cpp module: its entry and the registration of its functions, in order. The module
// has no docstring and no attributes besides its functions.
#include "common/module_entry.hpp"
#include "registrations.hpp"

TESK_PYBIND11_MODULE(tesk_cpp, m) {
    using namespace tesk::v1::module;
    register_haar_level(m);
    register_ihaar_level(m);
    register_c_encode_lossy(m);
    register_c_decode_lossy(m);
}
