ifdef ENVONLY
X = 1
else
ifndef Y
X = 2
endif
endif
include inc.mk
