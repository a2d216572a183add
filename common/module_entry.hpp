#pragma once
// The binding layer's stock multi-phase module entry, with one change: its create step is
// wrapped so that a C++ exception raised while it reads the spec's name or the module cache
// (a name whose str() raises, a cache that is not a dict) becomes the Python error that
// caused it instead of crossing into the interpreter.

#include <pybind11/pybind11.h>

namespace tesk::module_entry {

inline PyObject* guarded_create_module(PyObject* spec, PyModuleDef* def) noexcept {
    try {
        return pybind11::detail::cached_create_module(spec, def);
    } catch (pybind11::error_already_set& e) {
        e.restore();
    } catch (const pybind11::builtin_exception& e) {
        e.set_error();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_ImportError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_ImportError, "initialization failed");
    }
    return nullptr;
}

inline pybind11::detail::slots_array guarded_slots(int (*exec_fn)(PyObject*)) noexcept {
    pybind11::detail::slots_array slots = pybind11::detail::init_slots(exec_fn);
    for (PyModuleDef_Slot& slot : slots) {
        if (slot.slot == Py_mod_create) slot.value = reinterpret_cast<void*>(&guarded_create_module);
    }
    return slots;
}

}  // namespace tesk::module_entry

// Same as PYBIND11_MODULE(name, variable) given no options, but with the guarded create step.
#define TESK_PYBIND11_MODULE(name, variable)                                                    \
    static int PYBIND11_CONCAT(pybind11_exec_, name)(PyObject*);                                \
    PYBIND11_PLUGIN_IMPL(name) {                                                                \
        PYBIND11_CHECK_PYTHON_VERSION                                                           \
        try {                                                                                   \
            pybind11::detail::ensure_internals();                                               \
            static ::pybind11::detail::slots_array mod_def_slots =                              \
                ::tesk::module_entry::guarded_slots(&PYBIND11_CONCAT(pybind11_exec_, name));    \
            static PyModuleDef def{PyModuleDef_HEAD_INIT, PYBIND11_TOSTRING(name), nullptr, 0,  \
                                   nullptr, mod_def_slots.data(), nullptr, nullptr, nullptr};   \
            return PyModuleDef_Init(&def);                                                      \
        }                                                                                       \
        PYBIND11_CATCH_INIT_EXCEPTIONS                                                          \
        return nullptr;                                                                         \
    }                                                                                           \
    PYBIND11_MODULE_EXEC(name, variable)
