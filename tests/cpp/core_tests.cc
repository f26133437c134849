// Unit tests of the core's pieces that the Python suite cannot reach directly.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/dedup.h"
#include "core/errors.h"
#include "core/marker_store.h"
#include "core/paths.h"
#include "core/resolve.h"
#include "core/spawn.h"
#include "core/text.h"
#include "core/unicode.h"
#include "core/windows_rules.h"

namespace {

int failures = 0;

void expect_eq(const std::string& got, const std::string& want, const char* what) {
  if (got != want) {
    std::fprintf(stderr, "FAIL %s: got '%s', want '%s'\n", what, got.c_str(), want.c_str());
    ++failures;
  }
}

void expect(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "FAIL %s\n", what);
    ++failures;
  }
}

void test_utf8() {
  const char* invalid[] = {
      "\xC0\xAF",          // overlong "/"
      "\xE0\x80\xAF",      // overlong, three bytes
      "\xED\xA0\x80",      // a surrogate
      "\xF4\x90\x80\x80",  // beyond U+10FFFF
      "\xE2\x82",          // cut short
      "\x80",              // a continuation byte alone
  };
  for (const char* bytes : invalid) expect(!dravix::decode_utf8(bytes), "invalid UTF-8 refused");
  const std::u32string text = U"a\u00e9\u20ac\U0001F600";
  const auto round_trip = dravix::decode_utf8(dravix::encode_utf8(text));
  expect(round_trip && *round_trip == text, "UTF-8 round trip");
}

void test_marker_paths() {
  const auto plain = dravix::marker_paths("/h", "qor-auth");
  expect(plain && plain->marker == "/h/.dravix/hooks/.dedup_qor-auth", "marker path");
  expect(plain && plain->hooks_dir == "/h/.dravix/hooks", "hooks directory");
  expect(!dravix::marker_paths("/h", "../../x"), "a .. component is refused");
  expect(dravix::marker_paths("/h", "../x").has_value(), "\".dedup_..\" is a name, not a way up");
  expect(!dravix::marker_paths("/h", "a/../../x"), "a later .. component is refused");
  expect(!dravix::marker_paths("/h", std::string_view("a\0b", 3)), "NUL is refused");
  const auto dots = dravix::marker_paths("/h", "..x");
  expect(dots && dots->marker == "/h/.dravix/hooks/.dedup_..x", "dots inside a name are kept");
}

std::string last_piece(const char* name) {
  return dravix::last_mcp_piece(dravix::Text::utf8(name)).to_utf8();
}

void test_mcp_pieces() {
  expect_eq(last_piece("mcp__dravix__query_run"), "query_run", "last piece");
  expect_eq(last_piece("mcp__dravix___query_run"), "_query_run", "cuts left to right");
  expect_eq(last_piece("mcp__dravix__"), "", "empty last piece");
  expect_eq(last_piece("mcp__\xc3\xa9__x"), "x", "multi-byte server name");
}

// The same code points read from each storage form, forwards and backwards.
void test_text_forms() {
  const std::u32string code_points = U"a\u00e9\u20ac\U0001F600";
  const std::string utf8 = dravix::encode_utf8(code_points);
  const std::u16string ucs2 = u"a\u00e9\u20ac";
  const dravix::Text forms[] = {
      dravix::Text::utf8(utf8),
      dravix::Text::fixed(code_points.data(), code_points.size(), 4),
  };
  for (const dravix::Text& text : forms) {
    expect(text.code_points() == code_points, "forwards");
    std::u32string backwards;
    for (size_t pos = text.size(); pos > 0;) backwards.insert(backwards.begin(), text.prev(pos));
    expect(backwards == code_points, "backwards");
  }
  expect(dravix::Text::fixed(ucs2.data(), ucs2.size(), 2).code_points() == code_points.substr(0, 3),
         "two-byte form");
  expect(dravix::Text::utf8("mcp__x").starts_with(dravix::Text::fixed(U"mcp__", 5, 4)),
         "prefix across forms");
}

// Marker ages for every time a file system can hold: no overflow, far past old, far future new.
void test_marker_ages() {
  const dravix::FileTime now{1'765'000'000, 500'000'000};
  const dravix::FileTime oldest{INT64_MIN, 0};
  const dravix::FileTime latest{INT64_MAX, 999'999'999};
  expect(dravix::seconds_between(oldest, now) > 1e18, "far past is old");
  expect(dravix::seconds_between(latest, now) < -1e18, "far future is ahead");
  expect(dravix::seconds_between({now.seconds - 30, now.nanoseconds}, now) == 30.0, "exact 30 s");
  // The window as written: strictly less than 30 s, a time in the future included.
  expect(dravix::within_dedup_window(
             dravix::seconds_between({now.seconds - 30, now.nanoseconds + 1}, now)),
         "1 ns short of 30 s is inside");
  expect(!dravix::within_dedup_window(30.0), "exactly 30 s is outside");
  expect(dravix::within_dedup_window(-600.0), "a marker in the future is inside");
  expect(dravix::seconds_between({now.seconds, 999'999'999}, {now.seconds + 1, 0}) > 0,
         "nanoseconds borrow");
}

void test_error_messages() {
  const std::string long_name(300, 'T');
  const auto error = dravix::HookError::argument_type("data", "dict", long_name);
  expect_eq(error.what(),
            "Argument 'data' has incorrect type (expected dict, got " + std::string(200, 'T') + ")",
            "names are cut at 200 characters");
  // Cutting counts characters, not bytes.
  std::string wide;
  for (int i = 0; i < 201; ++i) wide += "\xC3\xA9";
  const std::string cut = dravix::HookError::result_type("str", wide).what();
  expect(cut.size() == std::string("Expected str, got ").size() + 400, "cut by characters");
}

void test_spawn() {
  using namespace std::chrono_literals;
  std::string output;
  const auto done = dravix::run_drained({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"}, 10s,
                                        nullptr, &output);
  expect(!done.timed_out && WEXITSTATUS(done.wait_status) == 3, "exit status");
  expect_eq(output, "out\n", "standard output kept, standard error dropped");

  // The child says its own process id, then sleeps well past its time. After the time-out it
  // must be gone: killed and reaped, not merely given up on.
  std::string said;
  const auto started = std::chrono::steady_clock::now();
  const auto slow =
      dravix::run_drained({"/bin/sh", "-c", "echo $$; exec /bin/sleep 30"}, 200ms, nullptr, &said);
  const auto waited = std::chrono::steady_clock::now() - started;
  expect(slow.timed_out, "a child over its time is reported as timed out");
  expect(waited >= 200ms && waited < 5s, "the wait ends at the child's time");
  const pid_t child = static_cast<pid_t>(std::atoi(said.c_str()));
  expect(child > 0, "the child said its process id");
  if (child > 0) {
    const bool gone = kill(child, 0) == -1 && errno == ESRCH;
    expect(gone, "a child over its time is killed and reaped");
    if (!gone) {  // leave nothing behind, whatever the outcome
      kill(child, SIGKILL);
      waitpid(child, nullptr, 0);
    }
  }

  bool refused = false;
  try {
    dravix::run_drained({"/nonexistent/dravix"}, 1s, nullptr);
  } catch (const dravix::SystemError& error) {
    refused = error.error() == ENOENT;
  }
  expect(refused, "a missing program raises ENOENT");
}

// The quoting the Microsoft C runtime splits back exactly (the real split is tested under wine).
void test_windows_quoting() {
  const char* cases[][2] = {
      {"", "\"\""},
      {"plain", "plain"},
      {"trail\\", "trail\\"},
      {"a b", "\"a b\""},
      {"a \"b\"", "\"a \\\"b\\\"\""},
      {"a\\ b\\", "\"a\\ b\\\\\""},
      {"x\\\"y", "\"x\\\\\\\"y\""},
      {"tab\there", "\"tab\there\""},
  };
  for (const auto& c : cases)
    expect_eq(dravix::quote_windows_argument(c[0]), c[1], "Windows quoting");
  expect_eq(dravix::windows_command_line({"C:\\x y\\dravix.exe", "skills"}),
            "\"C:\\x y\\dravix.exe\" skills", "command line");
}

void test_windows_names() {
  for (const char* name : {".dedup_qor-auth", ".dedup_team/qor-auth", ".dedup_con", ".dedup_a\\b",
                           ".dedup_CONSOLE", ".dedup_x/COM0", ".dedup_..x"}) {
    expect(dravix::windows_can_hold(name), name);
  }
  for (const char* name :
       {".dedup_dravix:qor-auth", ".dedup_a*b", ".dedup_x/CON", ".dedup_x\\nul.txt",
        ".dedup_x/Com1", ".dedup_x/lpt9.log", ".dedup_what?", ".dedup_ends.", ".dedup_ends ",
        ".dedup_a|b", ".dedup_a<b>", ".dedup_q\"", ".dedup_tab\t"}) {
    expect(!dravix::windows_can_hold(name), name);
  }
}

void test_paths() {
  struct Case {
    const char* base;
    const char* relative;
    const char* joined;
  };
  const Case cases[] = {
      {"/home/u", ".dravix/hooks", "/home/u/.dravix/hooks"},
      {"/home/u/", "a//b/./c/", "/home/u/a/b/c"},
      {"", "dravix.exe", "dravix.exe"},
      {"/", "dravix", "/dravix"},
      {"rel/dir", "x", "rel/dir/x"},
      {"/a", "/abs", "/abs"},
      {"/a", "../b", "/a/../b"},
  };
  for (const Case& c : cases) {
    expect_eq(dravix::join_path(c.base, c.relative), c.joined, "join_path");
  }
  const char* parents[][2] = {
      {"/usr/bin/python3", "/usr/bin"},
      {"python3", ""},
      {"", ""},
      {"/python", "/"},
      {"/", "/"},
      {"a/b/", "a"},
      {"./bin//py", "bin"},
  };
  for (const auto& p : parents) expect_eq(dravix::parent_path(p[0]), p[1], "parent_path");
}

}  // namespace

int main() {
  test_paths();
  test_windows_quoting();
  test_windows_names();
  test_utf8();
  test_marker_paths();
  test_mcp_pieces();
  test_text_forms();
  test_marker_ages();
  test_error_messages();
  test_spawn();
  if (failures != 0) {
    std::fprintf(stderr, "%d failure(s)\n", failures);
    return EXIT_FAILURE;
  }
  std::puts("core tests passed");
  return EXIT_SUCCESS;
}
