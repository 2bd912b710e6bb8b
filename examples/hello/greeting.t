$3 greeting.c
Gcount{
I #10
} @@count@I@?@greeting.c@@3@0
Glimit{
I #100
} @@limit@I@?@greeting.c@@4@0
$6
+Xidle F N I @@idle@greeting.c
$7
}
