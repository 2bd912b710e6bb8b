a b = v
c:\src\x.c: y
x :: z ; cmd
	cmd2
else
endif
	bad
# comment \
 continued
X = •\
Y = $(X