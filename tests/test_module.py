"""Start-up, the module's names, and the calling convention of its functions."""

import importlib.util
import inspect
import json
import pathlib
import subprocess
import sys
import textwrap
from collections import OrderedDict

import pytest

from conftest import MODULE_NAME

NAMES = [
    "json",
    "sys",
    "Path",
    "_MCP_TOOL_TO_SKILL",
    "_MCP_TOOL_PREFIX",
    "_BASH_DRAVIX_TO_SKILL",
    "_resolve_skill_name",
    "_resolve_bash_dravix_command",
    "_DEDUP_SECONDS",
    "_is_duplicate",
    "_report_usage",
    "main",
]

MCP_TABLE = {
    **dict.fromkeys(
        [
            "query_spec_must_read", "query_metadata", "query_catalog", "query_intent_match",
            "query_simple", "query_build", "query_run", "query_build_and_run", "query_chart",
            "query_chart_doc", "query_preferences",
        ],
        "qor-dataset-query",
    ),
    **dict.fromkeys(
        [
            "auth_mcp_login", "auth_login_start", "auth_login_poll", "auth_get_token",
            "auth_check_token", "auth_is_authenticated", "auth_token_refresh", "auth_system_list",
            "auth_system_add", "auth_system_remove", "auth_system_sync",
            "auth_build_request_auth", "auth_logout", "auth_doctor",
        ],
        "qor-auth",
    ),
    **dict.fromkeys(["feedback_submit", "feedback_detail"], "qor-feedback"),
    **dict.fromkeys(
        [
            "skills_list", "skills_status", "skills_install", "skills_upgrade",
            "skills_marketplace_list", "skills_marketplace_info", "skills_record_usage",
        ],
        "qor-skills",
    ),
    **dict.fromkeys(
        [
            "reduda_vuradu_scenarios", "reduda_vuradu_run", "reduda_vuradu_job_status",
            "reduda_vuradu_export",
        ],
        "reduda-vuradu",
    ),
}

FUNCTIONS = {
    "_resolve_skill_name": ("data", "dict", "str | None"),
    "_resolve_bash_dravix_command": ("command", "str", "str | None"),
    "_is_duplicate": ("skill_name", "str", "bool"),
    "_report_usage": ("skill_name", "str", "None"),
    "main": (None, None, "None"),
}


def test_names_in_start_up_order(hook):
    own = [n for n in vars(hook) if not (n.startswith("__") and n.endswith("__"))]
    assert own == NAMES
    assert hook.json is json and hook.sys is sys and hook.Path is pathlib.Path
    assert hook._MCP_TOOL_PREFIX == "mcp__"
    assert hook._DEDUP_SECONDS == 30 and type(hook._DEDUP_SECONDS) is int


def test_tables_are_plain_dicts_in_order(hook):
    assert type(hook._MCP_TOOL_TO_SKILL) is dict
    assert list(hook._MCP_TOOL_TO_SKILL.items()) == list(MCP_TABLE.items())
    assert len(hook._MCP_TOOL_TO_SKILL) == 38
    assert type(hook._BASH_DRAVIX_TO_SKILL) is dict
    assert list(hook._BASH_DRAVIX_TO_SKILL.items()) == [
        ("auth", "qor-auth"),
        ("query", "qor-dataset-query"),
        ("skills", "qor-skills"),
        ("mcp", "qor-skills"),
    ]


@pytest.mark.parametrize("name", FUNCTIONS)
def test_function_metadata(hook, name):
    parameter, declared, returned = FUNCTIONS[name]
    function = getattr(hook, name)
    assert function.__name__ == name
    assert function.__qualname__ == name
    assert function.__module__ == MODULE_NAME
    assert isinstance(function.__doc__, str) and function.__doc__
    expected = {parameter: declared, "return": returned} if parameter else {"return": returned}
    assert function.__annotations__ == expected
    signature = inspect.signature(function)
    if parameter:
        (param,) = signature.parameters.values()
        assert param.name == parameter
        assert param.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD
        assert param.annotation == declared
    else:
        assert not signature.parameters
    assert signature.return_annotation == returned


@pytest.mark.parametrize("name", [n for n, spec in FUNCTIONS.items() if spec[0]])
def test_argument_passing_errors(hook, name):
    parameter = FUNCTIONS[name][0]
    function = getattr(hook, name)
    calls = [
        ((), {}, f"{name}() missing 1 required positional argument: '{parameter}'"),
        (("a", "b"), {}, f"{name}() takes 1 positional argument but 2 were given"),
        ((), {"other": "a"}, f"{name}() got an unexpected keyword argument 'other'"),
        (("a",), {parameter: "a"}, f"{name}() got multiple values for argument '{parameter}'"),
    ]
    for args, kwargs, message in calls:
        with pytest.raises(TypeError) as caught:
            function(*args, **kwargs)
        assert str(caught.value) == message


def test_main_takes_no_arguments(hook):
    with pytest.raises(TypeError, match=r"^main\(\) takes 0 positional arguments but 1 was given$"):
        hook.main(1)
    with pytest.raises(TypeError, match=r"^main\(\) got an unexpected keyword argument 'x'$"):
        hook.main(x=1)


class DictSubclass(dict):
    pass


class StrSubclass(str):
    pass


@pytest.mark.parametrize(
    "name, value, got",
    [
        ("_resolve_skill_name", [], "list"),
        ("_resolve_skill_name", None, "NoneType"),
        ("_resolve_skill_name", OrderedDict(), "collections.OrderedDict"),
        ("_resolve_skill_name", DictSubclass(), "DictSubclass"),
        ("_resolve_bash_dravix_command", None, "NoneType"),
        ("_resolve_bash_dravix_command", b"dravix auth", "bytes"),
        ("_resolve_bash_dravix_command", StrSubclass("dravix auth"), "StrSubclass"),
        ("_is_duplicate", 1.5, "float"),
        ("_is_duplicate", StrSubclass("qor-auth"), "StrSubclass"),
        ("_report_usage", True, "bool"),
    ],
)
def test_argument_type_is_exact(hook, name, value, got):
    parameter, declared, _ = FUNCTIONS[name]
    for call in (lambda: getattr(hook, name)(value), lambda: getattr(hook, name)(**{parameter: value})):
        with pytest.raises(TypeError) as caught:
            call()
        assert str(caught.value) == (
            f"Argument '{parameter}' has incorrect type (expected {declared}, got {got})"
        )


def test_long_type_name_is_cut_at_200_characters(hook):
    long_type = type("T" * 300, (), {})
    with pytest.raises(TypeError) as caught:
        hook._resolve_skill_name(long_type())
    assert str(caught.value) == f"Argument 'data' has incorrect type (expected dict, got {'T' * 200})"


def test_loading_reads_writes_and_starts_nothing(tmp_path):
    """Loaded by other code, start-up runs nothing: no input read, no file, no process."""
    script = textwrap.dedent(
        f"""
        import os, sys
        threads = os.listdir("/proc/self/task")
        fds = os.listdir("/proc/self/fd")
        import {MODULE_NAME} as m
        assert os.listdir("/proc/self/task") == threads, "a thread was started"
        assert os.listdir("/proc/self/fd") == fds, "a file was left open"
        try:
            os.waitpid(-1, os.WNOHANG)
            raise AssertionError("a process was started")
        except ChildProcessError:
            pass
        assert sys.stdin.read() == "still unread"
        assert m._resolve_skill_name({{"tool_name": "mcp__dravix__auth_logout"}}) == "qor-auth"
        print("ok")
        """
    )
    result = subprocess.run(
        [sys.executable, "-c", script],
        input="still unread",
        capture_output=True,
        text=True,
        env={"HOME": str(tmp_path), "PATH": "/usr/bin:/bin"},
    )
    assert result.stdout == "ok\n", result.stderr
    assert list(tmp_path.iterdir()) == []


def test_each_load_is_a_separate_instance():
    spec = importlib.util.find_spec(MODULE_NAME)
    first = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(first)
    second = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(second)
    first._MCP_TOOL_TO_SKILL["query_run"] = "changed"
    assert first._resolve_skill_name({"tool_name": "mcp__x__query_run"}) == "changed"
    assert second._resolve_skill_name({"tool_name": "mcp__x__query_run"}) == "qor-dataset-query"


def test_installed_layout(hook):
    """The module sits in the dravix.skills.hooks namespace with its stub, without packages of
    ours for dravix or dravix.skills, and the native hook is in the scripts directory."""
    module_file = pathlib.Path(hook.__file__)
    assert module_file.name.startswith("report_skill_usage.cpython-311")
    assert module_file.suffix == ".so"
    assert (module_file.parent / "report_skill_usage.pyi").is_file()
    site = module_file.parent.parent.parent.parent
    for package in ["dravix", "dravix/skills", "dravix/skills/hooks"]:
        assert not (site / package / "__init__.py").exists()
    import sysconfig

    scripts = pathlib.Path(sysconfig.get_paths()["scripts"])
    assert (scripts / "dravix-report-skill-usage").is_file()
    assert not (scripts / "dravix").exists()
