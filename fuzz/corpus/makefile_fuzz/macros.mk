.MACRO:
A = ${B}$(C)$D
B = $[text $(A)]
all: ${A} $$(x) $: $@
	echo $[one
	two]
