import importlib

import pytest

MODULE_NAME = "dravix.skills.hooks.report_skill_usage"


@pytest.fixture
def hook():
    """The installed module, with its names restored after each test."""
    module = importlib.import_module(MODULE_NAME)
    saved = dict(vars(module))
    yield module
    for name in list(vars(module)):
        if name not in saved:
            delattr(module, name)
    vars(module).update(saved)
