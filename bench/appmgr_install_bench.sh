#!/usr/bin/env bash
# A 4-bank add-in (240,000 random bytes) installed by the real appmgr from its
# command line (offscreen, no user: connect, add, apply, close) into devicesim
# paced at 115200 bit/s: the elapsed time beside the time the bytes the device
# received take on the wire at 115200 8N1 (ten bits a byte).
#   bench/appmgr_install_bench.sh BINDIR [SIZE] [RUNS]   (a Release build's bin)
set -euo pipefail
BIN=$(cd "${1:?usage: appmgr_install_bench.sh BINDIR [SIZE] [RUNS]}" && pwd)
size=${2:-240000}
runs=${3:-3}
work=$(mktemp -d "${TMPDIR:-/tmp}/installbench.XXXXXX")
sim=
cleanup() {
  [ -n "$sim" ] && kill "$sim" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
python3 - "$size" <<'PY'
import random, struct, sys
size = int(sys.argv[1])
body = bytearray(random.Random(7).getrandbits(8) for _ in range(size))
h = bytearray(256)
h[2:8] = b"TAVRO\x03"
h[16], h[17], h[18], h[19] = 1, 1, 1, 5  # program, user install, sub and main mode
h[20:28] = b"BENCHADD"
struct.pack_into("<I", h, 36, size)
h[40:72] = b"25121014450002102512101445000100"
struct.pack_into("<ii", h, 72, -1, -1)  # no icons
body[0:256] = h
open("bench.adi", "wb").write(body)
PY
mkdir -p user/config/TAVRO user/run && chmod 700 user/run
for run in $(seq "$runs"); do
  rm -f slave sim.log
  "$BIN/devicesim" --pace >slave 2>sim.log &
  sim=$!
  deadline=600  # 30 s in looks 0.05 s apart
  until [ -s slave ] || [ "$deadline" -le 0 ]; do
    kill -0 "$sim" 2>/dev/null || { cat sim.log >&2; exit 1; }
    sleep 0.05
    deadline=$((deadline - 1))
  done
  [ -s slave ] || { echo "appmgr_install_bench: devicesim did not start within 30 s" >&2; exit 1; }
  printf '[ADDINEXPLORE]\nPortDevice=%s\nSPEED=11\n' "$(head -n 1 slave)" \
    >user/config/TAVRO/Pendrel.conf
  t0=$(date +%s%N)
  HOME="$work/user" XDG_CONFIG_HOME="$work/user/config" XDG_RUNTIME_DIR="$work/user/run" \
    QT_QPA_PLATFORM=offscreen KIT_NONINTERACTIVE=1 timeout 300 "$BIN/appmgr" bench.adi \
    2>appmgr.log || { cat appmgr.log >&2; exit 1; }
  t1=$(date +%s%N)
  kill -TERM "$sim"
  deadline=100  # 10 s to end, then killed
  while kill -0 "$sim" 2>/dev/null && [ "$deadline" -gt 0 ]; do sleep 0.1; deadline=$((deadline - 1)); done
  kill -KILL "$sim" 2>/dev/null
  wait "$sim" || true
  sim=
  bytes=$(sed -n 's/.* \([0-9][0-9]*\) bytes in,.*/\1/p' sim.log)
  packets=$(sed -n 's/.* \([0-9][0-9]*\) packet(s) received.*/\1/p' sim.log)
  installs=$(sed -n 's/.* \([0-9][0-9]*\) install(s).*/\1/p' sim.log)
  [ "$installs" = 1 ] || { echo "run $run: the device saw no install" >&2; cat sim.log >&2; exit 1; }
  python3 -c "
e = ($t1 - $t0) / 1e9
w = $bytes * 10 / 115200
print('run $run: %d bytes, elapsed %.2f s, wire %.2f s at 115200, ratio %.3f, %.1f ms a packet beyond the wire'
      % ($size, e, w, e / w, (e - w) * 1000 / $packets))"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
