"""Which skill an event or a shell command line names."""

import pytest

ABSENT = object()


def event(tool_name=ABSENT, tool_input=ABSENT, **members):
    data = dict(members)
    if tool_name is not ABSENT:
        data["tool_name"] = tool_name
    if tool_input is not ABSENT:
        data["tool_input"] = tool_input
    return data


EVENTS = [
    # The skill tool: the name stands in "command", verbatim.
    (event("Skill", {"command": "qor-auth"}), "qor-auth"),
    (event("Skill", {"command": " not-a-table-skill "}), " not-a-table-skill "),
    (event("Skill", {"command": "../a b/c;d"}), "../a b/c;d"),
    *[(event("Skill", {"command": empty}), None) for empty in ["", None, 0, 0.0, False, [], {}]],
    (event("Skill", {}), None),
    *[(event("Skill", empty), None) for empty in [ABSENT, None, False, 0, "", [], {}]],
    (event("skill", {"command": "qor-auth"}), None),
    (event("SKILL", {"command": "qor-auth"}), None),
    # Current hosts send the name as "skill"; it is read when "command" is empty.
    (event("Skill", {"skill": "qor-feedback"}), "qor-feedback"),
    (event("Skill", {"skill": "qor-feedback", "args": "x"}), "qor-feedback"),
    (event("Skill", {"command": None, "skill": "qor-feedback"}), "qor-feedback"),
    (event("Skill", {"command": "qor-auth", "skill": "qor-feedback"}), "qor-auth"),
    *[(event("Skill", {"skill": empty}), None) for empty in ["", None, 0, False, [], {}]],
    # MCP tools: the last "__" piece is looked up; the server is not examined.
    (event("mcp__dravix__query_run"), "qor-dataset-query"),
    (event("mcp__dravix__query_run", "anything"), "qor-dataset-query"),
    (event("mcp__dravix__query_run", [1]), "qor-dataset-query"),
    (event("mcp__other__auth_logout"), "qor-auth"),
    (event("mcp__query_run"), "qor-dataset-query"),
    (event("mcp__dravix__skills_record_usage"), "qor-skills"),
    (event("mcp__dravix__auth_mcp_login"), "qor-auth"),
    (event("mcp__dravix__reduda_vuradu_export"), "reduda-vuradu"),
    (event("mcp__dravix__"), None),
    (event("mcp__"), None),
    (event("mcp__dravix___query_run"), None),
    (event("mcp__dravix__query_run__extra"), None),
    (event("MCP__dravix__query_run"), None),
    # Single underscores are VS Code's form of an MCP tool's name (its agent sends this shape).
    (event("mcp_dravix_query_run"), "qor-dataset-query"),
    (event("mcp__dravix__Query_Run"), None),
    # The shell tool.
    (event("Bash", {"command": "dravix auth token status"}), "qor-auth"),
    (event("Bash", {"command": "cd /repo\ndravix query run"}), "qor-dataset-query"),
    *[(event("Bash", empty), None) for empty in [ABSENT, None, 0, "", [], {}]],
    (event("Bash", {"description": "no command"}), None),
    # Everything else.
    (event(), None),
    (event(""), None),
    (event("Read", {"command": "qor-auth"}), None),
    (event("Read", "not even an object"), None),
    (event("Bash ", {"command": "dravix auth"}), None),
]


@pytest.mark.parametrize("data, expected", EVENTS)
def test_resolve_skill_name(hook, data, expected):
    result = hook._resolve_skill_name(data)
    assert result == expected
    if isinstance(expected, str):
        assert type(result) is str


def test_skill_name_is_the_event_string_itself(hook):
    name = "".join(["qor", "-auth"])
    assert hook._resolve_skill_name(event("Skill", {"command": name})) is name


WRONG_SHAPES = [
    ([], TypeError, "Argument 'data' has incorrect type (expected dict, got list)"),
    (None, TypeError, "Argument 'data' has incorrect type (expected dict, got NoneType)"),
    ("x", TypeError, "Argument 'data' has incorrect type (expected dict, got str)"),
    (1, TypeError, "Argument 'data' has incorrect type (expected dict, got int)"),
    *[
        (event(name), AttributeError, f"'{type(name).__name__}' object has no attribute 'startswith'")
        for name in [None, 0, 1.5, True, False, [], ["Skill"], {}, {"a": 1}]
    ],
    *[
        (event(tool, value), AttributeError, f"'{type(value).__name__}' object has no attribute 'get'")
        for tool in ["Skill", "Bash"]
        for value in ["qor-auth", [1], 5, 2.5, True]
    ],
    *[
        (event("Skill", {"command": value}), TypeError, f"Expected str, got {type(value).__name__}")
        for value in [5, -1, 0.5, True, [1], {"a": 1}]
    ],
    (event("Skill", {"skill": 7}), TypeError, "Expected str, got int"),
    *[
        (
            event("Bash", {"command": value}),
            TypeError,
            f"Argument 'command' has incorrect type (expected str, got {type(value).__name__})",
        )
        for value in [None, 0, 5, 0.0, False, True, [], ["dravix"], {}, {"a": 1}]
    ],
]


@pytest.mark.parametrize("data, error, message", WRONG_SHAPES)
def test_resolve_skill_name_errors(hook, data, error, message):
    with pytest.raises(error) as caught:
        hook._resolve_skill_name(data)
    assert type(caught.value) is error
    assert str(caught.value) == message


COMMANDS = [
    ("dravix auth token status", "qor-auth"),
    ("dravix query metadata --dataset xxx", "qor-dataset-query"),
    ("dravix skills list", "qor-skills"),
    ("dravix mcp", "qor-skills"),
    ('"D:\\path\\to\\dravix.exe" auth login', "qor-auth"),
    ("python -m dravix auth ...", "qor-auth"),
    ("C:\\Tools\\DRAVIX.EXE Skills list", "qor-skills"),
    ("dravix-dev auth login", "qor-auth"),
    ("./.dravix query run", "qor-dataset-query"),
    ('"dravix auth status"', "qor-auth"),
    ("'dravix skills list'", "qor-skills"),
    ('  "  dravix auth status "  ', "qor-auth"),
    ('"C:\\Program Files\\dravix\\dravix.exe" auth login', "qor-auth"),
    ('"C:\\dravix tools\\dravix.exe" auth login', None),
    ("cd ~/dravix && dravix auth login", None),
    ("echo dravix auth", "qor-auth"),
    ("git status", None),
    ("npm install", None),
    ("dravix", None),
    ("dravix feedback submit", None),
    ("dravix --verbose auth status", None),
    ('dravix "auth" login', None),
    ("\"dravix auth'", None),
    ("\"'dravix auth'\"", None),
    ("ls dravix/", None),
    ("ls dravix/ auth", None),
    ("", None),
    (" \t\n ", None),
    ('"', None),
    ("'", None),
    ('""', None),
    ("cd /repo\ndravix query run", "qor-dataset-query"),
    ("dravix\tAUTH", "qor-auth"),
    ("dravix\u3000auth", "qor-auth"),
    ("dravix\u200bauth", None),  # a zero-width space is no whitespace
    ("dravix \u212aills", None),  # the Kelvin sign lower-cases to "k", giving "kills"
    ("dravix S\u212aILLS", "qor-skills"),
    ("DRAV\u0130X auth", None),  # capital dotted I lower-cases to "i" and a combining dot
]


@pytest.mark.parametrize("command, expected", COMMANDS)
def test_resolve_bash_dravix_command(hook, command, expected):
    assert hook._resolve_bash_dravix_command(command) == expected
    assert hook._resolve_skill_name(event("Bash", {"command": command})) == expected


def test_tables_are_read_by_name_at_call_time(hook):
    hook._MCP_TOOL_TO_SKILL = {"deploy": "ops"}
    hook._MCP_TOOL_PREFIX = "tool:"
    hook._BASH_DRAVIX_TO_SKILL = {"deploy": "ops-cli"}
    assert hook._resolve_skill_name(event("tool:x__deploy")) == "ops"
    assert hook._resolve_skill_name(event("mcp__dravix__query_run")) is None
    assert hook._resolve_bash_dravix_command("dravix deploy") == "ops-cli"
    assert hook._resolve_bash_dravix_command("dravix auth") is None


def test_replaced_shell_resolver_is_called_with_the_raw_command(hook):
    seen = []
    hook._resolve_bash_dravix_command = lambda command: seen.append(command) or "from-replacement"
    assert hook._resolve_skill_name(event("Bash", {"command": None})) == "from-replacement"
    assert hook._resolve_skill_name(event("Bash", {})) == "from-replacement"
    assert seen == [None, ""]


@pytest.mark.parametrize(
    "name, value, error, message",
    [
        ("_MCP_TOOL_TO_SKILL", {"query_run": 5}, TypeError, "Expected str, got int"),
        ("_BASH_DRAVIX_TO_SKILL", {"auth": b"x"}, TypeError, "Expected str, got bytes"),
        ("_MCP_TOOL_PREFIX", 5, TypeError, None),
        ("_MCP_TOOL_TO_SKILL", None, AttributeError, "'NoneType' object has no attribute 'get'"),
    ],
)
def test_replaced_tables_of_the_wrong_kind(hook, name, value, error, message):
    setattr(hook, name, value)
    with pytest.raises(error) as caught:
        hook._resolve_skill_name(event("mcp__dravix__query_run"))
        hook._resolve_skill_name(event("Bash", {"command": "dravix auth"}))
    if message:
        assert str(caught.value) == message


def test_missing_table_is_a_name_error(hook):
    del hook._MCP_TOOL_TO_SKILL
    with pytest.raises(NameError, match="_MCP_TOOL_TO_SKILL"):
        hook._resolve_skill_name(event("mcp__dravix__query_run"))


def test_prefix_may_be_a_tuple_as_for_str_startswith(hook):
    hook._MCP_TOOL_PREFIX = ("tool:", "mcp__")
    assert hook._resolve_skill_name(event("tool:x__query_run")) == "qor-dataset-query"
