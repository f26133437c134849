// Unit tests of the core's pieces that the Python suite cannot reach directly.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "core/paths.h"

namespace {

int failures = 0;

void expect_eq(const std::string& got, const std::string& want, const char* what) {
  if (got != want) {
    std::fprintf(stderr, "FAIL %s: got '%s', want '%s'\n", what, got.c_str(), want.c_str());
    ++failures;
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
  if (failures != 0) {
    std::fprintf(stderr, "%d failure(s)\n", failures);
    return EXIT_FAILURE;
  }
  std::puts("core tests passed");
  return EXIT_SUCCESS;
}
