// corvium_headless runs the bundled example to its HLT and reports the stop.
#include <gtest/gtest.h>

#include "platform/process/process.h"

TEST(Headless, ExampleRunsToItsHalt) {
  platform::ProcessOptions options;
  options.captureOutput = true;
  options.joinStderr = true;
  const platform::ProcessResult r =
      platform::RunProcess({KIT_BIN_DIR "/corvium_headless"}, options);
  ASSERT_TRUE(r.started);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  EXPECT_NE(r.output.find("corvium: stop: Run HERE Success. Break at 1000:0115"), std::string::npos)
      << r.output;
}
