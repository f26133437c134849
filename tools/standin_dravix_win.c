/* A stand-in for the dravix command-line tool on Windows, for the tests only (never installed).
 *
 * Appends one JSON line per call, holding its argument vector as the C runtime split it, to the
 * file named by DRAVIX_STANDIN_LOG. DRAVIX_STANDIN_MODE makes it misbehave on purpose: "exit1"
 * prints an error and exits with 1, "hang" keeps running for a minute, "talk" writes to both
 * output streams. */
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

int wmain(int argc, wchar_t** argv) {
  const wchar_t* log = _wgetenv(L"DRAVIX_STANDIN_LOG");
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
  const wchar_t* mode = _wgetenv(L"DRAVIX_STANDIN_MODE");
  if (mode != NULL && wcscmp(mode, L"exit1") == 0) {
    fputs("error: the server could not be reached\n", stderr);
    return 1;
  }
  if (mode != NULL && wcscmp(mode, L"hang") == 0) Sleep(60000);
  if (mode != NULL && wcscmp(mode, L"talk") == 0) {
    fputs("out\n", stdout);
    fputs("err\n", stderr);
  }
  return 0;
}
