/* Sizes of the Notebook Mate's C: int and near pointers 2 bytes. */
#ifndef STDDEF_H_
#define STDDEF_H_

typedef unsigned size_t;
typedef int ptrdiff_t;
#define NULL ((void*)0)
#define offsetof(t, m) ((size_t) & ((t*)0)->m)

#endif
