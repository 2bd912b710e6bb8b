/*
 * Compares the exact text and prompt kind that ComposeStopMessage makes from a StopContext. The
 * first test runs a table of codes at one fixed address, each with a fresh context, so the
 * optional row and operand are empty. The second keeps one context and changes fields between
 * calls, so its assignments depend on their order.
 */
#include "core/stop_message.h"

#include <gtest/gtest.h>

TEST(StopMessage, EveryCodeToItsText) {
  struct Case {
    uint16_t code;
    bool abort;
    const char* text;
    PromptKind kind;
  };
  // The abort flag beats whatever code is set and is the only thing here that gives an information
  // prompt. The physical address belongs to the same place: 12340 + 00AB = 123EB. Code 7 has no
  // text of its own and falls through to the general one with its number.
  const Case cases[] = {
      {0, true, "User Abort at 1234:00ab ($000123eb)", PromptKind::kInformation},
      {12, true, "User Abort at 1234:00ab ($000123eb)", PromptKind::kInformation},  // abort wins
      {2, true, "User Abort at 1234:00ab ($000123eb)", PromptKind::kInformation},
      {2, false, "Illegal Operand Error at 1234:00ab", PromptKind::kWarning},
      {3, false, "Co-Processor Error at 1234:00ab", PromptKind::kWarning},
      {4, false, "Zero Divide Error at 1234:00ab", PromptKind::kWarning},
      {5, false, "Bound Error at 1234:00ab", PromptKind::kWarning},
      {6, false, "Illegal I/O Access Error at 1234:00ab", PromptKind::kWarning},
      {12, false, "BreakPoint Abort at 1234:00ab ($000123eb)", PromptKind::kWarning},
      {14, false, "Memory Write BreakPoint Abort at 1234:00ab\rRequest Address $000fedcb",
       PromptKind::kWarning},
      {15, false, "Memory Read BreakPoint Abort at 1234:00ab\rRequest Address $000fedcb",
       PromptKind::kWarning},
      {16, false, "Run HERE Success.\rBreak at 1234:00ab", PromptKind::kWarning},
      {7, false, "Stopped (code 7) at 1234:00ab", PromptKind::kWarning},
  };
  for (const Case& c : cases) {
    StopContext ctx;
    ctx.code = c.code;
    ctx.abortRequested = c.abort;
    ctx.cs = 0x1234;
    ctx.ip = 0x00AB;
    ctx.physical = 0x123EB;
    ctx.entryPhysical = 0xFEDCB;
    const StopMessage m = ComposeStopMessage(ctx);
    EXPECT_EQ(m.text, c.text) << "code " << c.code;
    EXPECT_EQ(m.kind, c.kind) << "code " << c.code;
  }
}

TEST(StopMessage, BreakpointRowAndOperandPreview) {
  StopContext ctx;
  ctx.cs = 0x0FFF;
  ctx.ip = 0x0010;
  ctx.physical = 0x10000;
  ctx.code = 12;
  // A true flag adds (L) and leaves out the physical address; an empty remark adds no second line.
  ctx.breakRow = BreakRowInfo{true, ""};
  EXPECT_EQ(ComposeStopMessage(ctx).text, "BreakPoint(L) Abort at 0fff:0010");
  ctx.breakRow = BreakRowInfo{true, "loop top"};
  EXPECT_EQ(ComposeStopMessage(ctx).text, "BreakPoint(L) Abort at 0fff:0010\n(loop top)");
  // With the flag false the physical address returns, and the remark still follows on its own
  // line.
  ctx.breakRow = BreakRowInfo{false, "x"};
  EXPECT_EQ(ComposeStopMessage(ctx).text, "BreakPoint Abort at 0fff:0010 ($00010000)\n(x)");

  ctx.breakRow.reset();
  ctx.code = 14;
  ctx.entryPhysical = 0x2000A;
  ctx.operand = "DS:[000A]=12";
  EXPECT_EQ(ComposeStopMessage(ctx).text,
            "Memory Write BreakPoint Abort at 0fff:0010\rRequest Address $0002000a(DS:[000A]=12)");
  ctx.code = 15;
  // Without an operand its parentheses go as well, leaving the address alone.
  ctx.operand.reset();
  EXPECT_EQ(ComposeStopMessage(ctx).text,
            "Memory Read BreakPoint Abort at 0fff:0010\rRequest Address $0002000a");
}
