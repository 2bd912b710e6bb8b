/li /noi a.obj+
src\b.obj
prog
prog/map
x.lib+
y.lib;
