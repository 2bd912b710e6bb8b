#include "core/mainform_rules.h"

#include <gtest/gtest.h>

TEST(KeyMatrixMessage, DecisionTable) {
  using K = KeyMatrixAction;
  struct Case {
    bool running;
    uint32_t wParam;
    intptr_t lParam;
    K::Kind kind;
    int ki, ko, pressed;
  };
  const Case cases[] = {
      // requests
      {true, 0, -1, K::kAbort, 0, 0, 0},
      {false, 0, -1, K::kIgnore, 0, 0, 0},  // a stop while idle leaves nothing set
      {false, 1, -1, K::kStartRun, 0, 0, 0},
      {true, 1, -1, K::kIgnore, 0, 0, 0},  // no second run
      {false, 2, -1, K::kIgnore, 0, 0, 0},
      {true, 0, -5, K::kAbort, 0, 0, 0},  // any negative lParam is a request
      // key events: KI in the high byte, KO in the low byte
      {true, 0x0305, 1, K::kSetKey, 3, 5, 1},
      {true, 0x0305, 0, K::kSetKey, 3, 5, 0},
      {true, 0x08FF, 1, K::kSetKey, 8, 255, 1},  // a key on every output line
      {true, 0x010C, 1, K::kSetKey, 1, 12, 1},
      {false, 0x0305, 1, K::kIgnore, 0, 0, 0},  // dropped while idle
      {false, 0x0305, 0, K::kIgnore, 0, 0, 0},
      // outside the matrix
      {true, 0x0005, 1, K::kIgnore, 0, 0, 0},
      {true, 0x0905, 1, K::kIgnore, 0, 0, 0},
      {true, 0x0300, 1, K::kIgnore, 0, 0, 0},
      {true, 0x030D, 1, K::kIgnore, 0, 0, 0},
      {true, 0x10305, 1, K::kSetKey, 3, 5, 1},  // bits above the two bytes are not read
  };
  for (const Case& c : cases) {
    const KeyMatrixAction a = DecideKeyMatrixMessage(c.running, c.wParam, c.lParam);
    SCOPED_TRACE(testing::Message() << "running " << c.running << " wParam " << std::hex << c.wParam
                                    << " lParam " << std::dec << c.lParam);
    EXPECT_EQ(a.kind, c.kind);
    if (c.kind == K::kSetKey) {
      EXPECT_EQ(a.ki, c.ki);
      EXPECT_EQ(a.ko, c.ko);
      EXPECT_EQ(a.pressed, c.pressed);
    }
  }
}

TEST(CloseQuery, DecisionTable) {
  struct Case {
    bool running;
    bool windows;
    const char* file;
    CloseDecision d;
    bool empty;
  };
  const Case cases[] = {
      {false, false, "", CloseDecision::kClose, false},
      {false, true, "", CloseDecision::kShutDownThenClose,
       false},  // Open All Windows: nothing lost
      {false, true, "/p/a.tpx", CloseDecision::kRefuse, false},
      {false, false, "/p/a.tpx", CloseDecision::kClose, true},
      {true, true, "/p/a.tpx", CloseDecision::kAbortFirst, false},
      {true, true, "", CloseDecision::kAbortFirst, false},
  };
  for (const Case& c : cases) {
    const CloseOutcome o = DecideCloseQuery(c.running, c.windows, c.file);
    EXPECT_EQ(o.decision, c.d) << c.running << c.windows << c.file;
    EXPECT_EQ(o.emptyProjectFileName, c.empty) << c.running << c.windows << c.file;
  }
}
