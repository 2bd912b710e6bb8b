CC = cc
CFLAGS = -O
CFLAGS += -g
OBJS = a.o \
 b.o
all: $(OBJS) ; $(CC) -o $@ $^
	strip $@
.SUFFIXES: .c .o
.c.o:
	$(CC) $(CFLAGS) -c $<
