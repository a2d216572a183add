// The tesk_v2_cpp module: its entry and the registration of its contents, in order.
#include "common/module_entry.hpp"
#include "registrations.hpp"

// m is the module being built; each call below adds its function or class to m before the module
// is handed to the interpreter.
TESK_PYBIND11_MODULE(tesk_v2_cpp, m) {
    using namespace tesk::v2::module;
    // The text returned as the module's __doc__.
    m.doc() = "Portable native kernels for the TESK v2 codec";
    register_operation_token(m);
    register_runtime_info(m);
    register_classify(m);
    register_encode_predictive(m);
    register_decode_predictive(m);
    register_encode_palette(m);
    register_decode_palette(m);
    register_wavelet_forward(m);
    register_wavelet_inverse(m);
    register_crc32(m);
    register_write_container(m);
    register_inspect_container(m);
    register_encode_image(m);
    register_decode_image(m);
    register_compare_images(m);
    register_rewrite_metadata(m);
}
