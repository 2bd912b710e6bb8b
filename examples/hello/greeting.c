/* greeting.c: the words and numbers of the example's greeting. */
#include <console.h>

int count = 10;
int limit = 100;

static char words[] = "Hello from C on the Notebook Mate";

void say(const char* s) {
  while (*s) conout(*s++);
}

void greet(void) {
  say(words);
  conout('\n');
}
