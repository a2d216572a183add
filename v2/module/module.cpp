// The tesk_v2_cpp module: its entry and the registration of its contents, in order.
#include "common/module_entry.hpp"
#include "registrations.hpp"

TESK_PYBIND11_MODULE(tesk_v2_cpp, m) {
    using namespace tesk::v2::module;
    m.doc() = "Portable native kernels for the TESK v2 codec";
    register_runtime_info(m);
    register_wavelet_forward(m);
    register_wavelet_inverse(m);
    register_crc32(m);
}
