// lcd_show [zoom]: opens the display window through the plug-in's exports
// with the test pattern (frame, diagonal, "F") drawn, prints "painted" after
// the first paint and then runs until it is killed. For looking at the
// window under a real X server (see screenshot.sh).
#include "lcd_pattern.h"
#include "plgwin.h"
#include "plugin_abi.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const int zoom = argc > 1 ? std::atoi(argv[1]) : 4;
  {
    // The plug-in reads the file only while it starts; the directory goes
    // right after (the program itself ends by being killed).
    const QTemporaryDir dir;
    if (!dir.isValid()) {
      std::fprintf(stderr, "lcd_show: cannot make a temporary directory\n");
      return 1;
    }
    const std::string config = dir.filePath("lcd_show.cfg").toStdString();
    std::ofstream(config)
        << "DRIVERS=C5[0,15],S5[0,31]\nDRV_CS=3\nCCLKDIR=DOWN\nCLKDIR=LEFT\nBUS=REVERSE\n"
           "PALETTE_W=20,40,60\nPALETTE_B=190,200,210\n";
    ViewInitParams p{};
    p.width = 40;
    p.height = 24;
    p.zoom = zoom;
    p.caption = "lcd_show";
    p.configFile = config.c_str();
    if (!viewInitPlugin(&p)) {
      std::fprintf(stderr, "lcd_show: %s: display configuration rejected\n", config.c_str());
      return 1;
    }
  }
  viewSetDisplaySize(lcdtest::kW, lcdtest::kH, 3, 2);
  viewWriteVram(0, 0x80);
  viewSetIOPortEx(0x72, 0x08, 0);
  viewSetIOPortEx(0x74, 0x0408, 1);
  viewSetIOPortEx(0xE2, 0x30, 0);
  viewSetIOPortEx(0x02, 0x50, 0);
  viewSetIOPortEx(0x03, 0x00, 0);
  viewDispON(1);
  const std::vector<uint8_t> vram = lcdtest::PatternVram();
  for (size_t i = 0; i < vram.size(); ++i) viewWriteVram(uint32_t(i + 1), vram[i]);
  QWidget* w = plgWindowFromHandle(viewGetPluginWindow());
  w->move(0, 0);
  QTimer::singleShot(300, [] {
    std::printf("painted\n");
    std::fflush(stdout);
  });
  return app.exec();
}
