// write_container and inspect_container.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "buffer_layout.hpp"
#include "codec/container.hpp"
#include "registrations.hpp"

namespace py = pybind11;

namespace tesk::v2::module {
namespace {

// Item 8 of a tile tuple: the bytes of a bytes or bytearray object, the UTF-8 encoding of a
// str. Anything else (or a str without UTF-8 encoding) goes to the binding layer's own cast,
// which refuses it with its cast error.
std::vector<std::uint8_t> payload_bytes(py::handle item) {
    // The pointers borrow the object's own storage; the vector built below copies those bytes
    // before returning.
    const char* bytes = nullptr;
    Py_ssize_t length = 0;
    if (PyBytes_Check(item.ptr())) {
        bytes = PyBytes_AS_STRING(item.ptr());
        length = PyBytes_GET_SIZE(item.ptr());
    } else if (PyByteArray_Check(item.ptr())) {
        bytes = PyByteArray_AS_STRING(item.ptr());
        length = PyByteArray_GET_SIZE(item.ptr());
    } else if (PyUnicode_Check(item.ptr())) {
        bytes = PyUnicode_AsUTF8AndSize(item.ptr(), &length);
        // Clearing the error leaves bytes null, so the py::cast below decides the outcome with its
        // own error instead of a pending UnicodeError.
        if (bytes == nullptr) PyErr_Clear();
    }
    if (bytes == nullptr) {
        const std::string converted = py::cast<std::string>(item);
        return std::vector<std::uint8_t>(converted.begin(), converted.end());
    }
    return std::vector<std::uint8_t>(bytes, bytes + length);
}

// Builds one TileEntry from a nine-field sequence. Each cast raises the binding layer's cast error
// when a field does not fit its type, for example an x of 70000 for the uint16_t field.
TileEntry tile_entry(py::handle item) {
    const py::tuple fields(py::reinterpret_borrow<py::object>(item));  // a tuple as is, else via tuple()
    // pybind11 translates std::invalid_argument into a Python ValueError.
    if (fields.size() != 9) throw std::invalid_argument("tile tuple must contain nine fields");
    TileEntry entry;
    entry.x = fields[0].cast<std::uint16_t>();
    entry.y = fields[1].cast<std::uint16_t>();
    entry.width = fields[2].cast<std::uint16_t>();
    entry.height = fields[3].cast<std::uint16_t>();
    entry.codec = fields[4].cast<std::uint8_t>();
    entry.compression = fields[5].cast<std::uint8_t>();
    entry.format = fields[6].cast<std::uint8_t>();
    entry.raw_length = fields[7].cast<std::uint32_t>();
    entry.payload = payload_bytes(fields[8]);
    return entry;
}

// Collects the header fields and tile entries into a ContainerInfo, serializes it without the
// interpreter lock, and returns the container as bytes.
py::bytes write_container(std::uint8_t flags, std::uint8_t bit_depth, std::uint8_t channels, std::uint32_t width,
                          std::uint32_t height, std::uint16_t tile_size, const py::bytes& metadata,
                          const py::list& entries) {
    ContainerInfo info;
    info.flags = flags;
    info.bit_depth = bit_depth;
    info.channels = channels;
    info.width = width;
    info.height = height;
    info.tile_size = tile_size;
    info.metadata = std::string(metadata);

    // Converting an item can run Python code that changes the list: walk a snapshot of it.
    const auto items = py::reinterpret_steal<py::tuple>(PyList_AsTuple(entries.ptr()));
    if (!items) throw py::error_already_set();
    info.entries.reserve(items.size());
    // Every Python conversion happens here with the lock held, because tile_entry touches Python
    // objects.
    for (py::handle item : items) info.entries.push_back(tile_entry(item));

    std::vector<std::uint8_t> container;
    {
        py::gil_scoped_release unlocked;
        // By this point info holds only C++ data, so serialize_container can run without the
        // interpreter.
        container = serialize_container(info);
    }
    return py::bytes(reinterpret_cast<const char*>(container.data()), container.size());
}

// Copies the container out of the caller's buffer, parses it without the lock, and turns the
// header and each tile entry into Python values.
py::dict inspect_container(const py::buffer& data) {
    const py::buffer_info view = data.request();  // held until the call returns
    const std::string bytes = copy_tsk2_data(view);
    ContainerInfo info;
    {
        py::gil_scoped_release unlocked;
        info = parse_container(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    }
    py::list entries;
    for (const TileEntry& e : info.entries)
        entries.append(py::make_tuple(e.x, e.y, e.width, e.height, e.codec, e.compression, e.format, 0, e.offset,
                                      e.payload_length, e.raw_length, e.crc32));
    py::dict result;
    result["flags"] = info.flags;
    result["bit_depth"] = info.bit_depth;
    result["channels"] = info.channels;
    result["width"] = info.width;
    result["height"] = info.height;
    result["tile_size"] = info.tile_size;
    result["metadata"] = py::bytes(info.metadata);
    result["entries"] = std::move(entries);
    return result;
}

}  // namespace

// No argument names are declared here, so Python callers must pass these arguments by position.
void register_write_container(py::module_& m) { m.def("write_container", &write_container); }

void register_inspect_container(py::module_& m) { m.def("inspect_container", &inspect_container); }

}  // namespace tesk::v2::module
