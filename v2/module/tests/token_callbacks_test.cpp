// The conversion of a `token` argument, inside an embedded interpreter that holds the class.
#include "token_callbacks.hpp"

#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <string>

#include "registrations.hpp"

namespace py = pybind11;

// Registers the OperationToken class in an embedded module that the tests import, then checks
// token_callbacks against None, a live token, a Python subclass instance, objects of other types
// and a token whose initialiser never ran.
PYBIND11_EMBEDDED_MODULE(token_callbacks_test_module, m) { tesk::v2::module::register_operation_token(m); }

namespace tesk::v2::module {
namespace {

// Imports the embedded module on each call, which needs the interpreter that main holds for the
// whole run.
py::object token_class() { return py::module_::import("token_callbacks_test_module").attr("OperationToken"); }

// Returns the pybind11::cast_error text, or an empty string when the conversion succeeds, so the
// tests can match message prefixes.
std::string cast_error(py::handle token) {
    try {
        token_callbacks(token);
        return "";
    } catch (const py::cast_error& e) {
        return e.what();
    }
}

TEST(TokenCallbacks, NoneGivesNoRecord) {
    const TokenCallbacks link = token_callbacks(py::none());
    EXPECT_EQ(link.record(), nullptr);
    EXPECT_EQ(link.state, nullptr);
}

TEST(TokenCallbacks, TokenGivesSharedStateAndCallbacks) {
    py::object token = token_class()();
    const TokenCallbacks link = token_callbacks(token);
    ASSERT_NE(link.record(), nullptr);
    // The shared owner points at the same C++ object that the Python token wraps, so the callbacks
    // and Python see one state.
    EXPECT_EQ(link.state.get(), token.cast<PyOperationToken*>());
    EXPECT_EQ(link.record()->user, link.state.get());

    // The progress callback writes the stage and completed count that Python reads back, and
    // cancel() called from Python is seen through the cancelled callback.
    link.record()->progress(link.record()->user, "encode", 3, 10);
    EXPECT_EQ(token.attr("stage").cast<std::string>(), "encode");
    EXPECT_EQ(token.attr("completed").cast<int>(), 3);
    EXPECT_FALSE(link.record()->cancelled(link.record()->user));
    token.attr("cancel")();
    EXPECT_TRUE(link.record()->cancelled(link.record()->user));

    // The call's owner keeps the state alive after the Python object is gone.
    const long owners = link.state.use_count();
    // Dropping the Python reference must remove exactly one shared owner, yet the cancel flag set
    // above stays readable through the call's owner.
    token = py::none();
    EXPECT_EQ(link.state.use_count(), owners - 1);
    EXPECT_TRUE(link.state->cancelled.load());
}

TEST(TokenCallbacks, SubclassInstanceIsAccepted) {
    py::dict scope;
    scope["Base"] = token_class();
    // Sub is defined at run time from Base, so the cast has to accept derived Python types too.
    py::exec("class Sub(Base):\n    pass\ninstance = Sub()\n", scope);
    EXPECT_NE(token_callbacks(scope["instance"]).record(), nullptr);
}

TEST(TokenCallbacks, OtherObjectsFailWithTheCastText) {
    const std::string prefix = "Unable to cast Python instance of type ";
    // An int, a str and a dict must each fail with the cast prefix and name their own type in the
    // message.
    for (const py::object& value : {py::object(py::int_(3)), py::object(py::str("token")), py::object(py::dict())}) {
        const std::string message = cast_error(value);
        EXPECT_EQ(message.rfind(prefix, 0), 0u) << message;
        EXPECT_NE(message.find(py::str(py::type::of(value)).cast<std::string>()), std::string::npos) << message;
    }
}

TEST(TokenCallbacks, UninitialisedTokenFailsWithTheHolderText) {
    const py::object cls = token_class();
    // Calling __new__ without __init__ leaves the instance with no holder, so the shared_ptr cast
    // fails with the holder message.
    const py::object bare = cls.attr("__new__")(cls);
    EXPECT_EQ(cast_error(bare).rfind("Unable to cast from non-held to held instance", 0), 0u) << cast_error(bare);
}

}  // namespace
}  // namespace tesk::v2::module

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // The interpreter must exist before RUN_ALL_TESTS and last until it returns, since every test
    // creates or converts Python objects.
    const py::scoped_interpreter interpreter;
    return RUN_ALL_TESTS();
}
