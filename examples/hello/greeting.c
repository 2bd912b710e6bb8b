/* greeting.c: the C source of greeting.t, the statement-tree file that the
   C front end writes for it (the front end is outside the kit). */
int count = 10;
int limit = 100;

int idle() {}
