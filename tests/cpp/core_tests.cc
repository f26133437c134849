// Unit tests of the core's pieces that the Python suite cannot reach directly.
#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/dedup.h"
#include "core/errors.h"
#include "core/marker_store.h"
#include "core/paths.h"
#include "core/resolve.h"
#include "core/spawn.h"
#include "core/text.h"
#include "core/unicode.h"
#include "core/windows_rules.h"
#include "native/lone_surrogates.h"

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

// Whether a process runs: it exists and is no zombie (a killed orphan may wait to be reaped).
bool running(const std::string& pid) {
  std::FILE* stat = std::fopen(("/proc/" + pid + "/stat").c_str(), "r");
  if (stat == nullptr) return false;
  char line[512] = {};
  const bool read = std::fgets(line, sizeof line, stat) != nullptr;
  std::fclose(stat);
  const char* end = std::strrchr(line, ')');
  return read && end != nullptr && end[1] == ' ' && end[2] != 'Z' && end[2] != 'X';
}

void test_spawn_tree() {
  using namespace std::chrono_literals;
  struct Case {
    const char* script;
    std::chrono::milliseconds limit;
    bool timed_out;
    bool survives;
    const char* what;
  };
  const Case cases[] = {
      {"sleep 30 & echo $!; exec sleep 30", 300ms, true, false,
       "at the time-out the child's whole group is killed"},
      {"sleep 30 & echo $!", 300ms, true, false,
       "a grandchild holding the pipes after the child has ended is killed"},
      {"setsid sleep 30 </dev/null >/dev/null 2>&1 & echo $!", 5s, false, true,
       "a detached helper of a child that ends in time is left alone"},
  };
  for (const Case& c : cases) {
    std::string output;
    const auto done = dravix::run_drained({"/bin/sh", "-c", c.script}, c.limit, nullptr, &output);
    expect(done.timed_out == c.timed_out, c.what);
    const std::string pid = output.substr(0, output.find('\n'));
    expect(!pid.empty(), "the grandchild's process id");
    if (pid.empty()) continue;
    for (int i = 0; i < 100 && !c.survives && running(pid); ++i) {
      std::this_thread::sleep_for(10ms);
    }
    expect(running(pid) == c.survives, c.what);
    if (running(pid)) kill(std::stoi(pid), SIGKILL);
  }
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

// Names Windows cannot hold are written so that it can, reversibly and without collisions.
void test_windows_file_names() {
  const char* cases[][2] = {
      {".dedup_qor-auth", ".dedup_qor-auth"},
      {".dedup_dravix:qor-auth", ".dedup_dravix%3Aqor-auth"},
      {".dedup_dravix%3Aqor-auth", ".dedup_dravix%253Aqor-auth"},
      {".dedup_100%", ".dedup_100%25"},
      {".dedup_a*b?c\"d<e>f|g", ".dedup_a%2Ab%3Fc%22d%3Ce%3Ef%7Cg"},
      {".dedup_tab\there\x01", ".dedup_tab%09here%01"},
      {".dedup_ends.", ".dedup_ends%2E"},
      {".dedup_ends ", ".dedup_ends%20"},
      {".dedup_ends..", ".dedup_ends.%2E"},
      {".dedup_team/CON", ".dedup_team/%43ON"},
      {".dedup_team\\nul.txt", ".dedup_team\\%6Eul.txt"},
      {".dedup_x/Com1.log", ".dedup_x/%43om1.log"},
      {".dedup_x/conout$", ".dedup_x/%63onout$"},
      {".dedup_x/CONSOLE", ".dedup_x/CONSOLE"},
      {".dedup_team/./x", ".dedup_team/./x"},
      {".dedup_team/end./x", ".dedup_team/end%2E/x"},
      {".dedup_\xc3\xbcn \xe2\x9c\x93", ".dedup_\xc3\xbcn \xe2\x9c\x93"},
  };
  std::vector<std::string> written;
  for (const auto& c : cases) {
    const std::string name = dravix::windows_file_name(c[0]);
    expect_eq(name, c[1], "Windows file name");
    expect(dravix::windows_can_hold(name), ("Windows can hold " + name).c_str());
    expect_eq(dravix::windows_file_name_source(name), c[0], "Windows file name read back");
    for (const std::string& other : written) expect(other != name, "no two names alike");
    written.push_back(name);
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

// What the rewriting hands on, as one string: passed bytes as they are, each lone surrogate as
// "<unit|stand-in>".
class Recording : public dravix::native::LoneSurrogates::Sink {
 public:
  bool pass(std::string_view bytes) override {
    out.append(bytes);
    return true;
  }
  bool lone(char16_t unit, std::string_view stand_in) override {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", static_cast<unsigned>(unit));
    out.append("<").append(hex).append("|").append(stand_in).append(">");
    return true;
  }
  std::string out;
};

// Every case is fed whole, cut in two at every byte, and one byte at a time: the result is the
// same.
void test_lone_surrogates() {
  const std::string hangul_end = "\xED\x9F\xBF";  // U+D7FF, just below the surrogates
  const std::string kept_high = dravix::native::kept_surrogate(0xD800);
  const std::string kept_low = dravix::native::kept_surrogate(0xDFFF);
  struct Case {
    std::string in;
    bool raw;
    std::string want;
  };
  const Case cases[] = {
      {R"("a\ud800b")", false, R"("a<D800|\ufffd>b")"},
      {R"("\uDC00")", false, R"("<DC00|\ufffd>")"},
      {R"("\ud83d\ude00")", false, R"("\ud83d\ude00")"},  // a pair
      {R"("\ud800\ud83d\ude00")", false, R"("<D800|\ufffd>\ud83d\ude00")"},
      {R"("\ud800\u0041")", false, R"("<D800|\ufffd>\u0041")"},
      {R"("\\ud800")", false, R"("\\ud800")"},  // an escaped backslash
      {R"("\\\ud800")", false, R"("\\<D800|\ufffd>")"},
      {R"("\\\\ud800")", false, R"("\\\\ud800")"},
      {R"("\ud8")", false, R"("\ud8")"},  // cut short: malformed
      {R"(["x", "\ud800"])", false, R"(["x", "<D800|\ufffd>"])"},
      {R"("\ud800)", false, R"("<D800|\ufffd>)"},                 // at the very end
      {"\"" + kept_high + "\"", false, "\"" + kept_high + "\""},  // no characters unless raw
      {"\"a" + kept_high + "b" + kept_low + "\"", true,
       "\"a<D800|\xEF\xBF\xBD>b<DFFF|\xEF\xBF\xBD>\""},
      {"\"" + hangul_end + "\\ud800\"", true, "\"" + hangul_end + "<D800|\\ufffd>\""},
      {"\"\xED\xA0\"", true, "\"\xED\xA0\""},  // cut short: malformed
      {"\xED\xA0\x80", true, "<D800|\xEF\xBF\xBD>"},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<std::string>> splits;
    splits.push_back({c.in});
    for (std::size_t cut = 1; cut < c.in.size(); ++cut) {
      splits.push_back({c.in.substr(0, cut), c.in.substr(cut)});
    }
    std::vector<std::string> bytes;
    for (const char b : c.in) bytes.emplace_back(1, b);
    splits.push_back(bytes);
    for (const auto& pieces : splits) {
      dravix::native::LoneSurrogates rewriting(c.raw);
      Recording sink;
      for (const std::string& piece : pieces) rewriting.write(piece, sink);
      rewriting.finish(sink);
      expect_eq(sink.out, c.want, ("lone surrogates in " + c.in).c_str());
    }
  }
}

// The shell tools known by name are one list: each name once, plain shell rows, and no shape keeps
// a shell row of its own under one of those names but for a strict one (Claude Code's Bash).
void test_shell_tool_list() {
  std::set<std::string_view> names;
  for (const dravix::ToolRow& row : dravix::shell_tools()) {
    expect(names.insert(row.tool).second, "a shell tool is listed once");
    expect(row.route == dravix::Route::shell && !row.prefix && !row.strict && !row.members.empty(),
           "a listed shell tool is a plain shell row");
  }
  for (const dravix::Shape& shape : dravix::host_shapes()) {
    for (const dravix::ToolRow& row : shape.tools) {
      if (row.prefix || !names.contains(row.tool)) continue;
      expect(row.strict, "a shape's own row under a listed name keeps stricter rules");
    }
  }
}

}  // namespace

int main() {
  test_shell_tool_list();
  test_paths();
  test_windows_quoting();
  test_windows_names();
  test_windows_file_names();
  test_utf8();
  test_lone_surrogates();
  test_marker_paths();
  test_mcp_pieces();
  test_text_forms();
  test_marker_ages();
  test_error_messages();
  test_spawn();
  test_spawn_tree();
  if (failures != 0) {
    std::fprintf(stderr, "%d failure(s)\n", failures);
    return EXIT_FAILURE;
  }
  std::puts("core tests passed");
  return EXIT_SUCCESS;
}
