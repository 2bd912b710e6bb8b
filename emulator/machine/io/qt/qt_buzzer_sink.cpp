/*
 * Turns a finished WAV image into endless sound. CreateBuzzerSink chooses between the real sink
 * and the null one by the output device present at the call. Play drops the header, puts the
 * samples in a LoopingSampleDevice and starts a new QAudioSink, which pulls from that device until
 * Stop.
 */
#include "qt_buzzer_sink.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QMediaDevices>
#include <cstring>

#include "io.h"

LoopingSampleDevice::LoopingSampleDevice(QByteArray samples, QObject* parent)
    : QIODevice(parent), samples_(std::move(samples)) {
  open(QIODevice::ReadOnly);
}

qint64 LoopingSampleDevice::bytesAvailable() const {
  return samples_.isEmpty() ? 0 : samples_.size() + QIODevice::bytesAvailable();
}

qint64 LoopingSampleDevice::readData(char* data, qint64 maxSize) {
  if (samples_.isEmpty()) return 0;
  qint64 done = 0;
  while (done < maxSize) {
    // Each pass copies up to the end of the block, then wraps: with 44,100 samples, pos_ at 44,000
    // and 300 wanted, it copies 100, then 200 from the start.
    const qint64 n = qMin(maxSize - done, qint64(samples_.size()) - pos_);
    std::memcpy(data + done, samples_.constData() + pos_, size_t(n));
    done += n;
    pos_ = (pos_ + n) % samples_.size();
  }
  return done;
}

namespace {

// The image is the buzzer model's own: 8-bit unsigned mono at 44.1 kHz with
// the samples after a 44-byte header.
class QtBuzzerSink final : public BuzzerSink {
 public:
  QtBuzzerSink(const QAudioDevice& device, const QAudioFormat& format)
      : device_(device), format_(format) {}
  ~QtBuzzerSink() override { Stop(); }

  void Play(const uint8_t* wav, size_t size) override {
    Stop();
    // Without samples the sink stays stopped, and the subtraction below cannot wrap.
    if (size <= kWaveHeaderBytes) return;
    // A copy of the samples: the model rebuilds its buffer in place.
    QByteArray samples(reinterpret_cast<const char*>(wav) + kWaveHeaderBytes,
                       qsizetype(size - kWaveHeaderBytes));
    stream_ = std::make_unique<LoopingSampleDevice>(std::move(samples));
    audio_ = std::make_unique<QAudioSink>(device_, format_);
    audio_->start(stream_.get());
  }

  void Stop() override {
    // The audio sink reads through a bare pointer to the stream, so it must go first.
    if (audio_) audio_->stop();
    audio_.reset();
    stream_.reset();
  }

 private:
  QAudioDevice device_;
  QAudioFormat format_;
  std::unique_ptr<QAudioSink> audio_;
  std::unique_ptr<LoopingSampleDevice> stream_;
};

}  // namespace

std::unique_ptr<BuzzerSink> CreateBuzzerSink() {
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  QAudioFormat format;
  format.setSampleRate(44100);
  format.setChannelCount(1);
  format.setSampleFormat(QAudioFormat::UInt8);
  if (device.isNull() || !device.isFormatSupported(format))
    return std::make_unique<NullBuzzerSink>();
  return std::make_unique<QtBuzzerSink>(device, format);
}
