// c_save_file and c_load_file: a bytes object written to a file unchanged, and a whole file
// read back, with no header or framing.
#include <cstddef>
#include <cstdint>
#include <fstream>
#include <ios>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "python_bytes.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

// The file name is the path's bytes; a NUL would cut it short and name another file.
void require_no_nul(const std::string& path) {
    if (path.find('\0') != std::string::npos) throw std::invalid_argument("File path contains a NUL byte.");
}

void c_save_file(std::string path, py::bytes content) {
    require_no_nul(path);
    const char* data = bytes_data(content);
    const std::vector<char> buffer(data, data + bytes_size(content));
    std::ofstream file(path, std::ios::binary | std::ios::out | std::ios::trunc);
    if (!file.is_open()) throw std::runtime_error("Could not open file for writing.");
    file.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    file.close();
    // A full disk or device error shows on the write or when the close flushes.
    if (file.fail()) throw std::runtime_error("Could not write file.");
}

py::bytes c_load_file(std::string path) {
    require_no_nul(path);
    std::ifstream file(path, std::ios::binary | std::ios::in | std::ios::ate);
    if (!file.is_open()) throw std::runtime_error("Could not open file for reading.");
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    std::vector<char> buffer;
    if (end < 0 || static_cast<std::uint64_t>(end) > buffer.max_size()) throw std::length_error("string too long");
    buffer.resize(static_cast<std::size_t>(end));
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (file.fail() || file.gcount() != static_cast<std::streamsize>(buffer.size()))
        throw std::runtime_error("File read error.");
    return py::bytes(buffer.data(), buffer.size());
}

}  // namespace

void register_c_save_file(py::module_& m) { m.def("c_save_file", &c_save_file); }

void register_c_load_file(py::module_& m) { m.def("c_load_file", &c_load_file); }

}  // namespace tesk::v1::module
