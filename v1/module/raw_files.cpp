// c_save_file and c_load_file: a bytes object written to a file unchanged, and a whole file
// read back, with no header or framing.
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "python_bytes.hpp"
#include "registrations.hpp"

namespace tesk::v1::module {
namespace {

// The most bytes a bytes object can hold: the interpreter refuses any size whose object,
// header and terminating NUL included, would exceed PY_SSIZE_T_MAX.
inline constexpr std::streamoff kLargestBytesObject =
    PY_SSIZE_T_MAX - static_cast<std::streamoff>(offsetof(PyBytesObject, ob_sval) + 1);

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
    // Nothing can be read from a directory, though on ext4 one opens for reading at an end
    // position of 2^63 - 1 (on tmpfs the seek to its end fails instead): refused the same way
    // on every file system.
    std::error_code not_statable;
    if (std::filesystem::is_directory(path, not_statable)) throw std::runtime_error("File read error.");
    std::ifstream file(path, std::ios::binary | std::ios::in | std::ios::ate);
    if (!file.is_open()) throw std::runtime_error("Could not open file for reading.");
    const std::streamoff end = file.tellg();
    file.seekg(0, std::ios::beg);
    if (end < 0) throw std::length_error("string too long");
    if (end > kLargestBytesObject) throw std::runtime_error("File read error.");
    std::vector<char> buffer(static_cast<std::size_t>(end));
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    if (file.fail() || file.gcount() != static_cast<std::streamsize>(buffer.size()))
        throw std::runtime_error("File read error.");
    return py::bytes(buffer.data(), buffer.size());
}

}  // namespace

void register_c_save_file(py::module_& m) { m.def("c_save_file", &c_save_file); }

void register_c_load_file(py::module_& m) { m.def("c_load_file", &c_load_file); }

}  // namespace tesk::v1::module
