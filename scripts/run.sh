#!/usr/bin/env bash
# Builds the program and starts it in a window on the built-in demo source (channels made on this
# machine with the ffmpeg tool, served on loopback, with their guide). Installs the Debian packages
# it needs first. The app's files go under build/demo-home, so nothing of yours is touched.
# Further arguments go to the program (see: build/default/app/program/Orvane --help).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/setup.sh"
cd "$root"
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target Orvane
args=(--root "$root/build/demo-home")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [[ " $* " != *" --headless "* ]]; then
  echo "run: no display found, so the app runs without a window and writes a picture of its first screen to"
  echo "run: build/demo-first-screen.png (start it under a desktop, or Xvfb, to use the window)."
  args+=(--headless --picture "$root/build/demo-first-screen.png")
fi
exec "$root/build/default/app/program/Orvane" "${args[@]}" "$@"
