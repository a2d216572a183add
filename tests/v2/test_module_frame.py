"""Import, contents and calling conventions of tesk_v2_cpp."""
import importlib
import sys
import textwrap

import pytest

import tesk_v2_cpp

# Registration order of the module's contents.
TABLE = [
    "OperationToken", "runtime_info", "classify", "encode_predictive", "decode_predictive",
    "encode_palette", "decode_palette", "wavelet_forward", "wavelet_inverse", "crc32",
    "write_container", "inspect_container", "encode_image", "decode_image", "compare_images",
    "rewrite_metadata",
]
STANDARD = {"__name__", "__doc__", "__package__", "__loader__", "__spec__", "__file__"}


def public_names():
    return [n for n in vars(tesk_v2_cpp) if n not in STANDARD]


def test_doc():
    assert tesk_v2_cpp.__doc__ == "Portable native kernels for the TESK v2 codec"


def test_contents_in_registration_order():
    assert public_names() == TABLE


def test_functions_have_no_docstring_of_their_own():
    for name in public_names():
        obj = getattr(tesk_v2_cpp, name)
        if callable(obj) and not isinstance(obj, type):
            assert obj.__doc__.startswith(name + "("), name


def test_reimport_gives_the_same_module():
    first = sys.modules.pop("tesk_v2_cpp")
    try:
        again = importlib.import_module("tesk_v2_cpp")
        assert again is first
        for name in public_names():
            assert getattr(again, name) is getattr(first, name)
    finally:
        sys.modules["tesk_v2_cpp"] = first


@pytest.mark.parametrize("call", [
    lambda: tesk_v2_cpp.crc32(data=b""),
    lambda: tesk_v2_cpp.crc32(),
    lambda: tesk_v2_cpp.crc32(b"", b""),
    lambda: tesk_v2_cpp.runtime_info(1),
    lambda: tesk_v2_cpp.runtime_info(x=1),
])
def test_arity_and_keywords_refused(call):
    with pytest.raises(TypeError, match="incompatible function arguments"):
        call()


def test_sub_interpreters_are_refused(run_python):
    result = run_python(textwrap.dedent("""
        from concurrent import interpreters
        interp = interpreters.create()
        try:
            interp.exec("import tesk_v2_cpp")
        except interpreters.ExecutionFailed as e:
            print(e.excinfo.type.__name__)
        else:
            print("imported")
    """))
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ImportError"


def test_create_step_turns_a_bad_spec_name_into_its_python_error(run_python):
    # Calls the module's create step directly with a spec whose name cannot be made a str;
    # the error must come back as a Python exception, not end the process.
    result = run_python(textwrap.dedent("""
        import ctypes, importlib.util
        import tesk_v2_cpp
        lib = ctypes.PyDLL(tesk_v2_cpp.__file__)
        lib.PyInit_tesk_v2_cpp.restype = ctypes.c_void_p
        definition = lib.PyInit_tesk_v2_cpp()
        create = ctypes.pythonapi.PyModule_FromDefAndSpec2
        create.argtypes = [ctypes.c_void_p, ctypes.py_object, ctypes.c_int]
        create.restype = ctypes.py_object

        class Name:
            def __str__(self):
                raise ZeroDivisionError("no name")

        def spec(second_name):
            # The interpreter reads the name first and needs a str; the create step reads it
            # again and gets second_name.
            class Spec:
                reads = 0

                @property
                def name(self):
                    Spec.reads += 1
                    return "tesk_v2_cpp" if Spec.reads == 1 else second_name
            return Spec()

        try:
            create(definition, spec(Name()), 1013)
        except ZeroDivisionError as e:
            print("raised", e)
        print(create(definition, spec("tesk_v2_cpp"), 1013) is tesk_v2_cpp)
        try:
            create(definition, spec(None), 1013)
        except ImportError as e:
            print(e)
    """))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["raised no name", "True", "module spec is missing a name"]
