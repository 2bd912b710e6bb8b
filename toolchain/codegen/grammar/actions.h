// The predicates, reduction actions and emission actions of the tree
// grammar by number and name. The grammar writes the names; the grammar
// generator turns them into the numbers stored in the rule records, and
// coke's switches take the numbers through the enumerations below. A
// number is the record's, so the tables keep every number of the code
// generator's action set even where two numbers do the same.
#pragma once

#include <cstring>

namespace gen86 {

// X(number, name): predicates, tested before a rule is applied.
#define GEN86_PREDICATES(X)                                                          \
  X(0, Always)                     /* always true */                                 \
  X(1, Operand2Zero)               /* operand 2 is 0 */                              \
  X(2, Operand3One)                /* operand 3 is 1 */                              \
  X(3, Operand3MinusOne)           /* operand 3 is -1 */                             \
  X(4, Operand2One)                /* operand 2 is 1 */                              \
  X(5, Operand2LowBitsClear)       /* operand 2's low (operand 3) bits clear */      \
  X(6, SlotRegisterAX)             /* the slot below carries register 0 */           \
  X(7, SlotRegisterCX)             /* ... register 2 */                              \
  X(8, SlotRegisterBX)             /* ... register 1 */                              \
  X(9, SlotRegisterDX)             /* ... register 3 */                              \
  X(10, NearFunction)              /* the function is near */                        \
  X(11, FarFunction)               /* the function is far */                         \
  X(12, Operand1NotZero)           /* operand 1 is not 0 */                          \
  X(13, Operand1Zero)              /* operand 1 is 0 */                              \
  X(14, Operand3Zero)              /* operand 3 is 0 */                              \
  X(15, VariableInRegister)        /* the slot below's variable not in memory */     \
  X(16, VariableInMemory)          /* ... kept in memory */                          \
  X(17, VariableNotPartlyInMemory) /* ... not in memory for part of the body */      \
  X(18, Operand1Plus)              /* operand 1's operator is '+' */                 \
  X(19, Operands23One)             /* operands 2 and 3 are both 1 */                 \
  X(20, Operands23Two)             /* operands 2 and 3 are both 2 */                 \
  X(21, Operand3Below5)            /* operand 3 is below 5 */                        \
  X(22, Operand1Minus)             /* operand 1's operator is '-' */                 \
  X(23, Operand2PowerOfTwo)        /* operand 2 is a power of two */                 \
  X(24, Operand3PowerOfTwo)        /* operand 3 is a power of two */                 \
  X(25, Operand1NotMinus)          /* operand 1's operator is not '-' */             \
  X(26, Operand1OrOrPlus)          /* operand 1's operator is '|' or '+' */          \
  X(27, ShiftLeft16)               /* operand 3 is 16, operator 'l' */               \
  X(28, ShiftRight16)              /* operand 3 is 16, operator 'r' */               \
  X(29, ShiftLeft8)                /* operand 3 is 8, operator 'l' */                \
  X(30, ShiftRight8)               /* operand 3 is 8, operator 'r' */                \
  X(31, Bits14To15Clear)           /* operand 1's bits 14-15 clear */                \
  X(32, Bits12To13Clear)           /* ... bits 12-13 */                              \
  X(33, Bit15Clear)                /* ... bit 15 */                                  \
  X(34, Bit14Clear)                /* ... bit 14 */                                  \
  X(35, Bit13Clear)                /* ... bit 13 */                                  \
  X(36, Bit12Clear)                /* ... bit 12 */                                  \
  X(37, FloatingCall)              /* operand 1's callee returns a floating value */ \
  X(38, WordCall)                  /* ... a word */                                  \
  X(39, LongCall)                  /* ... a long or far pointer */                   \
  X(40, ByteCall)                  /* ... a char */                                  \
  X(41, Operand2ShiftCount)        /* operand 2 is below 16 (an immediate count) */  \
  X(42, Operand2WordPowerOfTwo)    /* operand 2 mod 2^16 is a power of two */        \
  X(43, SpareCopies)               /* a temporary had no register before */

// X(number, name): reduction actions, run when a rule is applied.
#define GEN86_REDUCTIONS(X)                                             \
  X(0, Nothing)           /* nothing */                                 \
  X(1, CopyOperand1)      /* value, kind and constant of operand 1 */   \
  X(2, CombineSum)        /* re-association: the constants' sum */      \
  X(3, CombineDifference) /* re-association: their difference */        \
  X(4, FoldAdd)           /* integer constant folding ... */            \
  X(5, FoldSub)                                                         \
  X(6, FoldMul)                                                         \
  X(7, FoldDivU)                                                        \
  X(8, FoldDivS)                                                        \
  X(9, FoldRemU)                                                        \
  X(10, FoldRemS)                                                       \
  X(11, FoldNeg)                                                        \
  X(12, FoldAnd)                                                        \
  X(13, FoldOr)                                                         \
  X(14, FoldXor)                                                        \
  X(15, FoldShl)                                                        \
  X(16, FoldShrU)                                                       \
  X(17, FoldShrS)                                                       \
  X(18, FoldNot)                                                        \
  X(19, FoldEq)                                                         \
  X(20, FoldLtU)                                                        \
  X(21, FoldLtS)                                                        \
  X(22, FoldLogNot)                                                     \
  X(23, FoldLogAnd)                                                     \
  X(24, FoldLogOr)                                                      \
  X(25, FoldConditional)                                                \
  X(26, FloatToken) /* floating folding: the token's constant */        \
  X(27, FloatAdd)                                                       \
  X(28, FloatSub)                                                       \
  X(29, FloatMul)                                                       \
  X(30, FloatDiv)                                                       \
  X(31, FloatNeg)                                                       \
  X(32, FloatEq)                                                        \
  X(33, FloatLess)                                                      \
  X(34, IntToFloat)         /* integer constant to floating */          \
  X(35, FloatToInt)         /* floating constant to integer */          \
  X(36, NearHeader)         /* function header, near */                 \
  X(37, FarHeader)          /* function header, far */                  \
  X(38, StackParameters)    /* parameter kind V */                      \
  X(39, RegisterParameters) /* parameter kind F */                      \
  X(40, ModeAllMemory)      /* mode I */                                \
  X(41, ModeRegisters)      /* mode N */                                \
  X(42, CopySlotBelow)      /* value of the slot just below */          \
  X(43, BodyStart)          /* no further register parameters */        \
  X(44, Declare)            /* declaration of a variable */             \
  X(45, DebugName)          /* a debug name for an existing variable */ \
  X(46, CopyTwoBelow)       /* value of the slot two below */           \
  X(47, CommaValue)         /* value and kind of operand 2 */           \
  X(48, RememberBracket)    /* bracketed value kept by the slot */      \
  X(49, ReturnBracket)                                                  \
  X(50, CopySlotBelowAlt)  /* as CopySlotBelow */                       \
  X(51, CopySlotBelowAlt2) /* as CopySlotBelow */                       \
  X(52, CopyOperand3)      /* value of operand 3 */                     \
  X(53, CopyOperand2)      /* value of operand 2 */                     \
  X(54, CopyThreeBelow)    /* value of the slot three below */          \
  X(55, Operand2MinusOne)  /* power-of-two remainder as a mask */       \
  X(56, Log2Operand2)      /* power-of-two factors as shifts */         \
  X(57, Log2Operand3)                                                   \
  X(58, OperatorMinus)   /* operand 1's operator becomes '-' */         \
  X(59, OperatorPlus)    /* ... '+' */                                  \
  X(60, OperatorAnd)     /* ... '&' */                                  \
  X(61, OperatorOr)      /* ... '|' */                                  \
  X(62, OperatorXor)     /* ... '^' */                                  \
  X(63, OperatorShl)     /* ... 'l' */                                  \
  X(64, OperatorShr)     /* ... 'r' */                                  \
  X(65, OperatorSar)     /* ... 's' */                                  \
  X(66, ValueZero)       /* value 0 */                                  \
  X(67, ValueF000)       /* value 0xF000 */                             \
  X(68, SlotPastOperand) /* stack slot past operand 2 (even size) */    \
  X(69, SlotPlus10)      /* stack slot + 10 */                          \
  X(70, SlotPlus8)       /* stack slot + 8 */                           \
  X(71, SlotPlus4)       /* stack slot + 4 */                           \
  X(72, SetBits14To15)   /* set bits of operand 1's value ... */        \
  X(73, SetBits12To13)                                                  \
  X(74, SetBit15)                                                       \
  X(75, SetBit14)                                                       \
  X(76, SetBit13)                                                       \
  X(77, SetBit12)                                                       \
  X(78, SlotPlus2)          /* stack slot + 2 */                        \
  X(79, SetHighestClearBit) /* highest clear bit of 15..12 */           \
  X(80, LowByte)            /* value & 0xFF */                          \
  X(81, CopyOperand1Alt)    /* as CopyOperand1 */                       \
  X(82, CopyOperand2Alt)    /* as CopyOperand2 */

// X(number, name): emission actions, run from a code or value template.
#define GEN86_EMISSIONS(X)                                                        \
  X(0, Value)                  /* the node's value in decimal */                  \
  X(1, FunctionLabel)          /* the function label, ":" or "::" */              \
  X(2, BeginReturnBlock)       /* begin the return block */                       \
  X(3, NonConstant)            /* error "non-constant expression" */              \
  X(4, FloatBytes)             /* a floating constant as 4 bytes */               \
  X(5, DoubleBytes)            /* ... as 8 bytes */                               \
  X(6, LongDoubleBytes)        /* ... as 10 bytes */                              \
  X(7, BeginLabelBlock)        /* begin the block numbered by the value */        \
  X(8, LabelReference)         /* reference to that block */                      \
  X(9, ConditionalJump)        /* blocks of a conditional jump to a label */      \
  X(10, BeginPoppedBlock)      /* begin the block popped from the stack */        \
  X(11, ConstantCondition)     /* reference for a constant condition */           \
  X(12, LogicalNot)            /* swap the two topmost blocks */                  \
  X(13, LogicalAnd)            /* blocks of && */                                 \
  X(14, LogicalOr)             /* blocks of || */                                 \
  X(15, PoppedReference)       /* reference to the popped block */                \
  X(16, NewBlockHere)          /* a new block, referenced and begun */            \
  X(17, ConditionalExpression) /* blocks of ?: */                                 \
  X(18, ValueText)             /* the node's value as text */                     \
  X(19, FrameOffset)           /* "BP+%d" of the variable */                      \
  X(20, MarkInMemory)          /* the variable is kept in memory */               \
  X(21, StaticLabel)           /* "Z%d" of a static */                            \
  X(22, MarkLocalStatic)       /* the variable is a function-local static */      \
  X(23, BitFieldMask)          /* (op3 << op2) & op1 */                           \
  X(24, EvenValue)             /* the value rounded up to even */                 \
  X(25, ValueAlt)              /* as Value */                                     \
  X(26, ParameterAreaSize)     /* the parameter area size */                      \
  X(27, ReturnReference)       /* reference to the return block */                \
  X(28, ArgumentBytes)         /* operand 2's value & 0xFFF */                    \
  X(29, ArgumentBytesPlusOne)  /* that plus 1 */                                  \
  X(30, Operand2Value)         /* operand 2's value */                            \
  X(31, Operand2High)          /* its high 16 bits */                             \
  X(32, Operand1Value)         /* operand 1's value */                            \
  X(33, Operand1High)          /* its high 16 bits */                             \
  X(34, Prologue)              /* the prologue */                                 \
  X(35, Epilogue)              /* the epilogue */                                 \
  X(36, CallMnemonic)          /* CALL, or CALLF for far code */                  \
  X(37, Label)                 /* "_%d" with the running label number */          \
  X(38, NextLabel)             /* the same, counted up */                         \
  X(39, RemoveArguments)       /* after a call: "ADD SP,n" for stack arguments */ \
  X(40, Operand2Even)          /* operand 2's value rounded up to even */         \
  X(41, PushConstant)          /* a floating constant pushed as 5 words */        \
  X(42, ArgumentRoom)          /* Operand2Even, the room counted on the stack */

#define GEN86_ENUMERATOR(number, name) k##name = number,
enum Predicate : int { GEN86_PREDICATES(GEN86_ENUMERATOR) };
enum Reduction : int { GEN86_REDUCTIONS(GEN86_ENUMERATOR) };
enum Emission : int { GEN86_EMISSIONS(GEN86_ENUMERATOR) };
#undef GEN86_ENUMERATOR

struct ActionName {
  int number;
  const char* name;
};

#define GEN86_NAME_ROW(number, name) {number, #name},
inline constexpr ActionName kPredicateNames[] = {GEN86_PREDICATES(GEN86_NAME_ROW)};
inline constexpr ActionName kReductionNames[] = {GEN86_REDUCTIONS(GEN86_NAME_ROW)};
inline constexpr ActionName kEmissionNames[] = {GEN86_EMISSIONS(GEN86_NAME_ROW)};
#undef GEN86_NAME_ROW

// The number of a name in one of the tables above, -1 when it has none.
template <std::size_t N>
int ActionNumber(const ActionName (&table)[N], const char* name) {
  for (const ActionName& row : table)
    if (std::strcmp(row.name, name) == 0) return row.number;
  return -1;
}

}  // namespace gen86
