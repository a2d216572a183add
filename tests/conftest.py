import os
import subprocess
import sys

import pytest

# Set by tools/check-sanitizers when the modules under test are built with AddressSanitizer.
UNDER_ASAN = os.environ.get("TESK_UNDER_ASAN") == "1"


def pytest_configure(config):
    config.addinivalue_line(
        "markers", "not_under_asan(reason): skipped when the modules run under AddressSanitizer")


def pytest_collection_modifyitems(config, items):
    if not UNDER_ASAN:
        return
    for item in items:
        marker = item.get_closest_marker("not_under_asan")
        if marker is not None:
            item.add_marker(pytest.mark.skip(reason=marker.kwargs.get("reason", marker.args[0] if marker.args else "")))


@pytest.fixture(scope="session")
def run_python():
    """Runs a snippet in a fresh interpreter (for process-wide behaviour); returns the result."""

    def run(code):
        return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True,
                              env=dict(os.environ), timeout=120)

    return run


@pytest.fixture(scope="session")
def proc_status():
    """Code for a run_python snippet that defines proc_status(key): a field of
    /proc/self/status ("VmRSS", "VmHWM") in bytes."""
    return (
        "def proc_status(key):\n"
        "    with open('/proc/self/status') as status:\n"
        "        return next(int(line.split()[1]) for line in status if line.startswith(key + ':')) * 1024\n"
    )
