// Every text tas86 shows, in one place.
#pragma once

namespace tas86::msg {

// Diagnostics.
inline constexpr char kOperandTypeMismatch[] = "operand type doesn't match";
inline constexpr char kMissingType[] = "missing type information";
inline constexpr char kIllegalType[] = "illegal type";
inline constexpr char kOperandUnmatch[] = "operand unmatch";
inline constexpr char kOverflowEsc[] = "overflow ESC value";
inline constexpr char kSegmentExceeds64k[] = "segment exceeds 64k";
inline constexpr char kIllegalEnd[] = "illegal END";
inline constexpr char kMissingSegmentInfo[] = "missing segment information";
inline constexpr char kIllegalExtrn[] = "illegal extrn";
inline constexpr char kDoubleDefined[] = "double defined";
inline constexpr char kCant[] = "can't";
inline constexpr char kIllegalOperand[] = "illegal operand";
inline constexpr char kIllegalAlign[] = "illegal align or combine";
inline constexpr char kIllegalClass[] = "illegal class name";
inline constexpr char kIllegalGroup[] = "illegal group";
inline constexpr char kUndefinedSymbol[] = "undefined symbol";
inline constexpr char kBadOperandType[] = "bad operand type";
inline constexpr char kLineAfterEnd[] = "line detected after END";
inline constexpr char kStringLength[] = "0 or more than 2 char";
inline constexpr char kSyntaxError[] = "syntax error";
// Lexer::String reports this when the line ends before the closing quote; the characters read so
// far still come back as a string token.
inline constexpr char kMissingQuote[] = "missing quote";
// Reported once per string, however far it runs over the limit; the token keeps the first 512
// characters.
inline constexpr char kTooLongString[] = "too long string";
// Lexer::Number reports this for a digit outside the base, such as the 8 in 08, which the leading
// zero makes octal. The token then has the value 0.
inline constexpr char kBadNumber[] = "bad number";
inline constexpr char kByteOverflow[] = "byte overflow";
inline constexpr char kBadDebugInfo[] = "bad debug info.";
inline constexpr char kUnknownOpcode[] = "unknown opecode";
inline constexpr char kParserStackOverflow[] = "parser stack overflow";
inline constexpr char kWarningPrefix[] = "Warning:";
inline constexpr char kAbort[] = "abort";
inline constexpr char kOutOfMemory[] = "Out of memory";
inline constexpr char kOutOfTreeMemory[] = "out of tree's memory";
// Serves both the LEDATA builder and the GRPDEF records in ObjWriter; LNAMES, PUBDEF and EXTDEF
// pass no message to their builders.
inline constexpr char kObjBufferOverflow[] = "obj buffer overflow";
inline constexpr char kFixupBufferOverflow[] = "fixup buffer overflow";
inline constexpr char kLinnumBufferOverflow[] = "linnum buffer overflow";
inline constexpr char kMissingSegmentDirective[] = "missing segment directive";
// Shown with the first 32 characters of the name as detail, after which the lexer cuts the name to
// 255 and carries on.
inline constexpr char kTooLongName[] = "too long name";
inline constexpr char kDivisionByZero[] = "division by zero";
inline constexpr char kDivisionOverflow[] = "division overflow";
inline constexpr char kNotSettled[] = "values do not settle";

// Details after "can't".
inline constexpr char kIndirect[] = "indirect";
inline constexpr char kPlus[] = "+";
inline constexpr char kSeg[] = "SEG";
inline constexpr char kEqu[] = "EQU";
inline constexpr char kDb[] = "DB";
inline constexpr char kDw[] = "DW";
inline constexpr char kRs[] = "RS";
inline constexpr char kJump[] = "jump";

// The program.
inline constexpr char kUsage[] =
    "tas86 8086 assembler version 1.14\n"
    "Usage: tas86 [options] filename\n"
    "options:\n"
    "\t-o X\twrites object on X\n"
    "\t-p X\twrites assembly listing on X\n"
    "\t-m X\tnames module X\n"
    "\t-q\tdisables jump optimization\n";
inline constexpr char kProgram[] = "tas86";
inline constexpr char kCantWrite[] = "can't write";
inline constexpr char kOverwritesSource[] = "would overwrite the source";
inline constexpr char kListingOverObject[] = "would overwrite the object";
// 255 is the largest count one length byte can hold.
inline constexpr char kModuleNameTooLong[] = "module name longer than 255 characters";
// Goes into the '!' comment of a module with debug records, behind the flag byte and without the
// terminating NUL, so a new text changes the object's bytes.
inline constexpr char kDebugSignature[] = "by tas86 -g";

}  // namespace tas86::msg
