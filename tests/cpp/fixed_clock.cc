// A wall clock the tests set: every CLOCK_REALTIME reading answers the time in DRAVIX_FIXED_CLOCK
// ("<seconds>.<nanoseconds>", nine digits), when it is set; every other reading is left to the C
// library. Loaded with LD_PRELOAD into a dynamically linked process, or linked into a static one
// with --wrap=clock_gettime (DRAVIX_FIXED_CLOCK_WRAP).
#include <dlfcn.h>
#include <time.h>

#include <cstdlib>
#include <cstring>

namespace {

#ifndef DRAVIX_FIXED_CLOCK_WRAP
using ClockGettime = int (*)(clockid_t, struct timespec*);
#endif

bool fixed_time(struct timespec* out) {
  const char* text = std::getenv("DRAVIX_FIXED_CLOCK");
  if (text == nullptr) return false;
  char* end = nullptr;
  const long long seconds = std::strtoll(text, &end, 10);
  if (end == text || *end != '.' || std::strlen(end + 1) != 9) return false;
  const char* fraction = end + 1;
  const long nanoseconds = std::strtol(fraction, &end, 10);
  if (end != fraction + 9 || nanoseconds < 0) return false;
  out->tv_sec = static_cast<time_t>(seconds);
  out->tv_nsec = nanoseconds;
  return true;
}

}  // namespace

#ifdef DRAVIX_FIXED_CLOCK_WRAP
extern "C" int __real_clock_gettime(clockid_t clock, struct timespec* out);

extern "C" int __wrap_clock_gettime(clockid_t clock, struct timespec* out) {
  if (clock == CLOCK_REALTIME && fixed_time(out)) return 0;
  return __real_clock_gettime(clock, out);
}
#else
extern "C" int clock_gettime(clockid_t clock, struct timespec* out) {
  if (clock == CLOCK_REALTIME && fixed_time(out)) return 0;
  static const auto next = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
  return next(clock, out);
}
#endif
