// The display a virtual X server started with "-displayfd 1" took: the
// number it writes on its standard output once it accepts clients, read
// within `milliseconds` in all ("" when none came in time).
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>

inline QString ReadXvfbDisplay(QProcess& server, int milliseconds) {
  QElapsedTimer clock;
  clock.start();
  QByteArray out;
  while (!out.contains('\n')) {
    const qint64 left = milliseconds - clock.elapsed();
    if (left <= 0 || !server.waitForReadyRead(static_cast<int>(left))) break;
    out += server.readAllStandardOutput();
  }
  return out.contains('\n') ? ":" + QString::fromLatin1(out).trimmed() : QString();
}
