/* greeting.c: the words and numbers of the example's greeting, and where
   they go: each character to the console port and to the display. */
#include <console.h>

void lcdout(int c);

int count = 10;
int limit = 100;

static char words[] = "Hello from C on the Notebook Mate";

void put(int c) {
  conout(c);
  lcdout(c);
}

void say(const char* s) {
  while (*s) put(*s++);
}

void greet(void) {
  say(words);
  put('\n');
}
