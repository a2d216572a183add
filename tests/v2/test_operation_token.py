import pytest

import tesk_v2_cpp
from tesk_v2_cpp import OperationToken


def state(token):
    return (token.cancelled, token.completed, token.total, token.stage)


def test_new_token():
    assert state(OperationToken()) == (False, 0, 0, "")
    assert type(OperationToken().stage) is str


def test_cancel_is_sticky_until_reset():
    token = OperationToken()
    assert token.cancel() is None
    token.cancel()
    assert token.cancelled is True
    assert token.reset() is None
    assert state(token) == (False, 0, 0, "")


def test_class_is_registered_first_with_its_members_in_order():
    names = [n for n in vars(tesk_v2_cpp) if not n.startswith("__")]
    assert names[0] == "OperationToken"
    own = [n for n in vars(OperationToken) if not n.startswith("__")]
    assert own == ["_pybind11_conduit_v1_", "cancel", "reset", "cancelled", "completed", "total", "stage"]


@pytest.mark.parametrize("name", ["cancelled", "completed", "total", "stage"])
def test_properties_are_read_only(name):
    token = OperationToken()
    with pytest.raises(AttributeError):
        setattr(token, name, 1)
    assert isinstance(vars(OperationToken)[name], property)


def test_no_new_attributes():
    token = OperationToken()
    with pytest.raises(AttributeError):
        token.note = "x"
    assert not hasattr(token, "__dict__")


@pytest.mark.parametrize(
    "call",
    [
        lambda: OperationToken(1),
        lambda: OperationToken(token=None),
        lambda: OperationToken().cancel(1),
        lambda: OperationToken().reset(None),
        lambda: OperationToken.cancel(object()),
        lambda: OperationToken.reset(3),
        lambda: OperationToken.cancelled.fget("token"),
    ],
)
def test_arguments_and_foreign_self_are_type_errors(call):
    with pytest.raises(TypeError):
        call()


def test_member_docstrings_are_only_signatures():
    for name in ["cancel", "reset"]:
        doc = getattr(OperationToken, name).__doc__
        assert doc.strip() == f"{name}(self: tesk_v2_cpp.OperationToken) -> None"


def test_uninitialised_instance_is_refused():
    bare = OperationToken.__new__(OperationToken)
    for use in (lambda: bare.cancelled, lambda: bare.stage, bare.cancel, bare.reset):
        with pytest.raises(RuntimeError, match="^Unable to cast from non-held to held instance"):
            use()


def test_subclass_instances_work():
    class Sub(OperationToken):
        pass

    token = Sub()
    token.cancel()
    assert state(token) == (True, 0, 0, "")

