/*
 * Defines the two window pointers, null at start, which ShellDebugger tests before use.
 */
#include "machine/shell_debugger.h"

BreakPointList* DebuggerBreakList = nullptr;
SymbolTables* DebuggerSymbols = nullptr;
