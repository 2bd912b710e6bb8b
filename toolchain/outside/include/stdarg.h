/* Variable arguments. A function with a variable list takes every argument
   on the stack, pushed last to first and each rounded up to a whole word,
   so the arguments after the last named one follow it upwards. */
#ifndef STDARG_H_
#define STDARG_H_

typedef char* va_list;

#define va_size_(t) ((sizeof(t) + 1) & ~1)
#define va_start(ap, last) ((ap) = (char*)&(last) + va_size_(last))
/* The step is a statement of its own, then the read: the code generator
   takes a compound assignment's value only from a variable in a register. */
#define va_arg(ap, t) ((ap) += va_size_(t), *(t*)(ap - va_size_(t)))
#define va_end(ap) ((void)0)

#endif
