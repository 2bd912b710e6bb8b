// corvium_headless's debugging run: a program image (Intel HEX) and its map
// are loaded as the windows load them (the image into RAM at its addresses,
// the map with its structure and nest-level files and the sources beside
// it), a breakpoint goes on a source line, the program runs from the
// start-up entry (offset 100h of the image's first paragraph) to it, and
// the stop, the source line and the watches are printed; then one source
// line is stepped over and printed again. For machines without a display.
#pragma once
#include <string>
#include <vector>

// `args`: image.hex map SOURCE:LINE [watch expression ...]. 0 when the run
// stopped at the breakpoint and the step ended on a source line, 1 when it
// did not, 2 for unusable arguments or files (with a message on stderr).
int RunHeadlessDebug(const std::vector<std::string>& args);
