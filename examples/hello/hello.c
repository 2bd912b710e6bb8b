/* hello: a small add-in for the Notebook Mate, in C. The start-up code puts
   the add-in header at the image start (imgtag fills it in later), sets up
   the data and the stack and calls main; main's value is the exit value.
   What it writes goes to the console port and to the display (put). */
extern int count, limit;
void greet(void);
void say(const char* s);
void put(int c);

struct total {
  int sum;
  int steps;
};

static void number(unsigned n) {
  if (n >= 10) number(n / 10);
  put('0' + n % 10);
}

/* add the numbers 1 to count, stopping before the sum passes limit */
static void add_up(struct total* t) {
  int k;
  t->sum = 0;
  t->steps = 0;
  for (k = 1; k <= count && t->sum + k <= limit; ++k) {
    t->sum += k;
    t->steps++;
  }
}

int main(void) {
  struct total t;
  greet();
  add_up(&t);
  say("1 + 2 + ... + ");
  number(t.steps);
  say(" = ");
  number(t.sum);
  put('\n');
  return t.sum;
}
