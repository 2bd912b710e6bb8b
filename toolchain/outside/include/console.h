/* The console of the run time: text to the console port. On the device the
   port is the debug console; hexrun prints what it receives. */
#ifndef CONSOLE_H_
#define CONSOLE_H_

void conout(int c);

#endif
