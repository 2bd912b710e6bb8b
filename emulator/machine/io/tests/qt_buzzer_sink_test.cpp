// The Qt sink's looping stream, and the fallback when no audio output
// exists (the test machines have none).
#include <gtest/gtest.h>

#include <QCoreApplication>

#include "qt/qt_buzzer_sink.h"

namespace {

TEST(LoopingSampleDevice, RepeatsItsBlockEndlessly) {
  LoopingSampleDevice dev(QByteArray("abc"));
  char buf[8] = {};
  EXPECT_EQ(dev.read(buf, 7), 7);
  EXPECT_EQ(QByteArray(buf, 7), QByteArray("abcabca"));
  EXPECT_EQ(dev.read(buf, 4), 4);
  EXPECT_EQ(QByteArray(buf, 4), QByteArray("bcab"));
  EXPECT_GT(dev.bytesAvailable(), 0);
}

TEST(LoopingSampleDevice, EmptyBlockReadsNothing) {
  LoopingSampleDevice dev{QByteArray()};
  char buf[4];
  EXPECT_EQ(dev.read(buf, 4), 0);
}

TEST(CreateBuzzerSink, AlwaysGivesASinkThatAcceptsAnImage) {
  int argc = 0;
  QCoreApplication app(argc, nullptr);
  auto sink = CreateBuzzerSink();
  ASSERT_NE(sink, nullptr);
  std::vector<uint8_t> image(44144, 0x80);
  sink->Play(image.data(), image.size());
  sink->Stop();
}

}  // namespace
