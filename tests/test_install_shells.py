"""The command lines --install writes, for each shell a host runs them with, on paths that hold
what shells treat specially: POSIX sh and Git Bash lines are run by Debian's dash and bash; the
PowerShell and cmd.exe lines are read back by those shells' quoting rules (no Windows here)."""

import subprocess
from pathlib import Path

import pytest

_core_probe = pytest.importorskip("_core_probe")

MODULE = ["-I", "-c", "from dravix.skills.hooks.report_skill_usage import main; main()"]
# Directory names a user's path may hold.
NAMES = ["plain", "Dev User", "it's", "a\"b", "$HOME", "`id`", "a&b", "semi;colon", "(x86)", "100%",
         "bang!", "tab\there", "caf\u00e9", "O\u2019Brien", "back\\slash", "*?", "~tilde", "-dash"]
# Prints each argument it gets, ended by a NUL.
PROGRAM_SCRIPT = "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done\n"


def arguments_printed(output: str) -> list[str]:
    return output.split("\0")[:-1]


def posix_program(root: Path, name: str) -> Path:
    program = root / name / "bin" / "dravix-report-skill-usage"
    program.parent.mkdir(parents=True)
    program.write_text(PROGRAM_SCRIPT)
    program.chmod(0o755)
    return program


@pytest.mark.parametrize("shell", ["sh", "bash"])
@pytest.mark.parametrize("name", NAMES)
def test_sh_lines_run_the_program_with_exactly_its_arguments(tmp_path, shell, name):
    program = posix_program(tmp_path, name)
    for arguments in ([], MODULE):
        line = _core_probe.command_line("sh", str(program), arguments)
        result = subprocess.run([shell, "-c", line], capture_output=True, text=True, cwd=tmp_path)
        assert result.returncode == 0, (line, result.stderr)
        assert arguments_printed(result.stdout) == arguments, line


@pytest.mark.parametrize("name", [n for n in NAMES if n not in ("a\"b", "*?", "back\\slash")])
def test_git_bash_lines_run_by_bash(tmp_path, name):
    """Git Bash takes C:/... paths; here the line runs in a directory that holds a "C:" folder, so
    the same path names a file bash can start. (Windows paths cannot hold '"', '*', '?'.)"""
    windows = f"C:\\Users\\{name}\\.dravix\\env\\Scripts\\dravix-report-skill-usage.exe"
    program = tmp_path / "C:" / "Users" / name / ".dravix" / "env" / "Scripts" / "dravix-report-skill-usage.exe"
    program.parent.mkdir(parents=True)
    program.write_text(PROGRAM_SCRIPT)
    program.chmod(0o755)
    for arguments in ([], MODULE):
        line = _core_probe.command_line("git_bash", windows, arguments)
        assert "\\" not in line.replace("'\\''", ""), line
        result = subprocess.run(["bash", "-c", line], capture_output=True, text=True, cwd=tmp_path)
        assert result.returncode == 0, (line, result.stderr)
        assert arguments_printed(result.stdout) == arguments, line


PS_QUOTES = "'\u2018\u2019\u201a\u201b"
PS_SPECIAL = set(" \t'\"`$&|;,(){}@#<>") | set(PS_QUOTES[1:]) | {"\u201c", "\u201d", "\u201e"}


def powershell_words(line: str) -> list[str]:
    """A command line as PowerShell reads it, for what --install writes: the call operator, then
    single-quoted strings (a quote character doubled stands for itself; PowerShell takes the
    typographic single quotes as quotes too) or bare words free of every special character."""
    assert line.startswith("& '"), "a quoted path runs only after the call operator"
    words, i = [], 2
    while i < len(line):
        if line[i] in PS_QUOTES:
            word, i = "", i + 1
            while True:
                assert i < len(line), f"unterminated string in {line!r}"
                if line[i] in PS_QUOTES:
                    if i + 1 < len(line) and line[i + 1] in PS_QUOTES:
                        word, i = word + line[i], i + 2
                        continue
                    i += 1
                    break
                word, i = word + line[i], i + 1
        else:
            end = line.find(" ", i)
            end = len(line) if end < 0 else end
            word, i = line[i:end], end
            assert not set(word) & PS_SPECIAL and not word.startswith("-") or word in ("-I", "-c"), word
        words.append(word)
        assert i == len(line) or line[i] == " ", line
        i += 1
    return words


CMD_SPECIAL = set("&|<>^()\" \t,;=")


def cmd_words(line: str) -> list[str]:
    """A command line as cmd.exe and then the program's C runtime read it, for what --install
    writes: no % or ! anywhere (cmd expands them even inside quotes), words in double quotes or
    free of cmd's special characters."""
    assert "%" not in line and "!" not in line, line
    words, i = [], 0
    while i < len(line):
        if line[i] == '"':
            end = line.index('"', i + 1)
            words.append(line[i + 1:end])
            i = end + 1
        else:
            end = line.find(" ", i)
            end = len(line) if end < 0 else end
            word = line[i:end]
            assert not set(word) & CMD_SPECIAL, word
            words.append(word)
            i = end
        assert i == len(line) or line[i] == " ", line
        i += 1
    return words


@pytest.mark.parametrize("name", [n for n in NAMES if n not in ("a\"b", "*?")])
def test_powershell_and_cmd_lines_by_their_rules(name):
    program = f"C:/Users/{name}/.dravix/env/Scripts/dravix-report-skill-usage.exe"
    windows = program.replace("/", "\\")
    for arguments in ([], MODULE):
        line = _core_probe.command_line("powershell", program, arguments)
        assert powershell_words(line) == [windows, *arguments], line
        line = _core_probe.command_line("cmd", program, arguments)
        if "%" in name or "!" in name or "\t" in name:
            assert line is None, "cmd.exe cannot carry them safely: refused"
        else:
            assert cmd_words(line) == [windows, *arguments], line
