/* A stand-in for the dravix command-line tool on Windows, for the tests only (never installed).
 *
 * Appends one JSON line per call, holding its argument vector as the C runtime split it, to the
 * file named by DRAVIX_STANDIN_LOG. DRAVIX_STANDIN_MODE makes it misbehave on purpose: "exit1"
 * prints an error and exits with 1, "hang" keeps running for a minute, "talk" writes to both
 * output streams, "grandchild" starts a copy of itself that holds both output streams and then
 * hangs, "detached" starts a copy that holds neither and exits at once. The copy logs nothing at
 * its start; it appends {"argv": ["lingered"]} when it has lived for DRAVIX_STANDIN_LINGER
 * milliseconds (default 12000). */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

static void put_json_string(FILE* out, const wchar_t* text) {
  char utf8[4096];
  int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, NULL, NULL);
  if (n <= 0) n = 1, utf8[0] = 0;
  fputc('"', out);
  for (const unsigned char* p = (const unsigned char*)utf8; *p; ++p) {
    if (*p == '"' || *p == '\\') {
      fprintf(out, "\\%c", *p);
    } else if (*p < 0x20) {
      fprintf(out, "\\u%04x", *p);
    } else {
      fputc(*p, out);
    }
  }
  fputc('"', out);
}

/* Starts this program again in mode "linger", inheriting the output streams or not. */
static void start_copy(BOOL inherit) {
  wchar_t path[32768];
  if (GetModuleFileNameW(NULL, path, 32768) == 0) return;
  wchar_t line[32800];
  swprintf(line, 32800, L"\"%ls\" linger", path);
  SetEnvironmentVariableW(L"DRAVIX_STANDIN_MODE", L"linger");
  STARTUPINFOW startup;
  memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started;
  if (CreateProcessW(NULL, line, NULL, NULL, inherit, inherit ? 0 : DETACHED_PROCESS, NULL, NULL,
                     &startup, &started)) {
    CloseHandle(started.hProcess);
    CloseHandle(started.hThread);
  }
}

static void append_line(const wchar_t* log, const char* line) {
  FILE* out = _wfopen(log, L"ab");
  if (out == NULL) return;
  fputs(line, out);
  fclose(out);
}

int wmain(int argc, wchar_t** argv) {
  const wchar_t* log = _wgetenv(L"DRAVIX_STANDIN_LOG");
  const wchar_t* mode = _wgetenv(L"DRAVIX_STANDIN_MODE");
  if (mode != NULL && wcscmp(mode, L"linger") == 0) {
    const wchar_t* linger = _wgetenv(L"DRAVIX_STANDIN_LINGER");
    Sleep(linger != NULL ? (DWORD)_wtoi(linger) : 12000);
    if (log != NULL) append_line(log, "{\"argv\": [\"lingered\"]}\n");
    return 0;
  }
  if (log != NULL) {
    FILE* out = _wfopen(log, L"ab");
    if (out != NULL) {
      fputs("{\"argv\": [", out);
      for (int i = 1; i < argc; ++i) {
        if (i > 1) fputs(", ", out);
        put_json_string(out, argv[i]);
      }
      fputs("]}\n", out);
      fclose(out);
    }
  }
  if (mode != NULL && wcscmp(mode, L"exit1") == 0) {
    fputs("error: the server could not be reached\n", stderr);
    return 1;
  }
  if (mode != NULL && wcscmp(mode, L"hang") == 0) Sleep(60000);
  if (mode != NULL && wcscmp(mode, L"grandchild") == 0) {
    start_copy(TRUE);
    Sleep(60000);
  }
  if (mode != NULL && wcscmp(mode, L"detached") == 0) start_copy(FALSE);
  if (mode != NULL && wcscmp(mode, L"talk") == 0) {
    fputs("out\n", stdout);
    fputs("err\n", stderr);
  }
  return 0;
}
