/* The floor: a program that only reads standard input to its end. */
#include <unistd.h>

int main(void) {
  static char buffer[65536];
  while (read(0, buffer, sizeof buffer) > 0) {
  }
  return 0;
}
