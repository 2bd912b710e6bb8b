// The program's buzzer sink: the WAV image's samples looped through a Qt
// Multimedia audio sink on the default output device.
#pragma once
#include <QByteArray>
#include <QIODevice>
#include <memory>

#include "buzzer.h"

// An endless read-only stream that repeats one block of samples.
class LoopingSampleDevice final : public QIODevice {
 public:
  explicit LoopingSampleDevice(QByteArray samples, QObject* parent = nullptr);
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override;

 protected:
  qint64 readData(char* data, qint64 maxSize) override;
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray samples_;
  qint64 pos_ = 0;
};

// The Qt sink when a default audio output exists, else a null sink.
std::unique_ptr<BuzzerSink> CreateBuzzerSink();
