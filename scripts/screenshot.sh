#!/usr/bin/env bash
# Starts rasterfx on a virtual display, chooses "Brightness", drags the slider
# and saves a screenshot. With --failed-open it then opens a text file named
# .png through File > "Open..." (Ctrl+O) and shoots the message box instead;
# with --gallery it opens the effect gallery (Ctrl+G), a dock of the window,
# and shoots it once its thumbnails are in; with --save-dialog it shoots the
# "Save AS.." dialog with a JPEG name typed; with --open FILE it opens FILE
# after the drag, which the chosen effect then shows. --screen WxH sets the
# display's size (1280x800).
#   scripts/screenshot.sh [--failed-open] [--gallery] [--save-dialog] [--open FILE]
#                         [--screen WxH] [OUTPUT.png] [PATH/TO/rasterfx]
set -euo pipefail
cd "$(dirname "$0")/.."
failed_open=
gallery=
save_dialog=
open_file=
screen=1280x800
while [ $# -gt 0 ]; do
  case "$1" in
    --failed-open) failed_open=1 ;;
    --gallery) gallery=1 ;;
    --save-dialog) save_dialog=1 ;;
    --open) open_file=$(realpath "$2"); shift ;;
    --screen) screen=$2; shift ;;
    *) break ;;
  esac
  shift
done
out=${1:-rasterfx-screenshot.png}
program=${2:-build/window/rasterfx}
[ -x "$program" ] || { echo "screenshot: no program at $program (build first)" >&2; exit 1; }
for tool in Xvfb xdotool import; do
  command -v "$tool" >/dev/null || { echo "screenshot: $tool is missing (scripts/setup.sh)" >&2; exit 1; }
done

display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 "${screen}x24" -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
app=
scratch=$(mktemp -d)
cleanup() {
  [ -n "$app" ] && kill "$app" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
export DISPLAY=$display
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

QT_QPA_PLATFORM=xcb "$program" &
app=$!
window=$(xdotool search --sync --onlyvisible --name '^Window_0$' | head -n 1)
sleep 1
eval "$(xdotool getwindowgeometry --shell "$window")"  # X, Y, WIDTH, HEIGHT
# The client area is 553 high with the menu bar inside it; the controls
# start below the bar.
menu_y=$((Y + 8))

# "File", then one step right to "Color Adjustment", whose first item is
# "Brightness".
xdotool mousemove $((X + 15)) "$menu_y" click 1
sleep 0.5
xdotool key Right
sleep 0.5
xdotool key Return
sleep 0.5

# The controls start under the menu bar (about 20 pixels); the slider's
# handle rides 9 pixels below the top of its 30-pixel strip at y 325.
bar=${RFX_MENU_BAR_HEIGHT:-20}
slider_y=$((Y + bar + 334))
# "Brightness" runs 0..510 from position 50: the handle sits near x 80.
handle_x=$((X + 20 + 620 * 50 / 510))
xdotool mousemove "$handle_x" "$slider_y" mousedown 1
for step in $(seq 1 10); do
  xdotool mousemove $((handle_x + step * 30)) "$slider_y"
  sleep 0.1
done
xdotool mouseup 1
sleep 1
if [ -n "$failed_open" ]; then
  echo "not a picture" >"$scratch/holiday.png"
  xdotool key ctrl+o
  xdotool search --sync --onlyvisible --name '^SELECT IMAGE$' >/dev/null
  sleep 0.5
  xdotool type --delay 20 "$scratch/holiday.png"
  xdotool key Return
  sleep 1.5
fi
if [ -n "$open_file" ]; then
  xdotool key ctrl+o
  xdotool search --sync --onlyvisible --name '^SELECT IMAGE$' >/dev/null
  sleep 0.5
  xdotool type --delay 20 "$open_file"
  xdotool key Return
  sleep 1.5
fi
if [ -n "$gallery" ]; then
  xdotool key ctrl+g
  # A dock of the window: no window of its own to wait for.
  sleep 3
fi
if [ -n "$save_dialog" ]; then
  xdotool key ctrl+s
  xdotool search --sync --onlyvisible --name '^SELECT IMAGE$' >/dev/null
  sleep 0.5
  xdotool type --delay 20 "$scratch/holiday.jpg"
  sleep 1
fi
import -window root "$out"
echo "screenshot: $out"
