#!/usr/bin/env bash
# Quillon on a Wayland compositor: weston with its X11 backend, inside an
# Xvfb server of the test's own, both started here on a display number the
# server picks itself and a socket of the test's own, and stopped here. A
# stroke is painted through the compositor's input (xdotool moves the X
# pointer over weston's window; weston follows it once it has entered),
# the canvas on screen is compared with the picture Quillon writes when it
# is closed from its title bar, and a played session on Wayland gives the
# offscreen platform's picture and state.
#
#   weston_test.sh QUILLON_BINARY SAMPLE_PICTURE
set -euo pipefail

quillon=$(realpath "$1")
sample=$(realpath "$2")
source "$(dirname "$0")/../support/x_display.sh"
need_tools weston_test Xvfb weston xdotool convert import compare
begin_work

fail() {
  echo "weston_test: FAIL: $*" >&2
  [ -s "$work/quillon.log" ] && grep -v '^\[' "$work/quillon.log" | tail -n 40 | sed 's/^/  quillon: /' >&2
  exit 1
}

start_xvfb 1280x900
unset QT_QPA_PLATFORM
# In a sanitized build, leaks are told apart by the libraries on their
# allocation stacks (tests/lsan.supp): whole stacks, which the fast unwinder
# cuts short in libraries built without frame pointers (Mesa's).
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}fast_unwind_on_malloc=0"

# A plain backdrop and no panel: a window's frame is where the backdrop ends.
backdrop='#204060'
cat >"$work/weston.ini" <<INI
[core]
idle-time=0
[shell]
background-color=0xff204060
panel-position=none
INI
socket="quillon-test-$$"
weston --config="$work/weston.ini" --backend=x11-backend.so --width=1200 --height=850 \
  --socket="$socket" >"$work/weston.log" 2>&1 &
pids+=($!)
await "weston did not start: $(tail -n 3 "$work/weston.log")" test -S "$XDG_RUNTIME_DIR/$socket"
export WAYLAND_DISPLAY="$socket"

# The canvas shows a picture of one colour found nowhere else on the screen,
# so its client area is found on a screenshot. The compositor places windows
# where it likes, partly off the output or under the tool window at times:
# Quillon is started again until the whole picture shows.
tint='#FFF0C8'
pw=400 ph=260
convert -size ${pw}x$ph "xc:$tint" "PNG24:$work/picture.png"
screen() { import -window root "$work/screen.png"; }
# "w h x y" of the picture's colour, and whether every pixel in that box has it.
client_area() { convert "$work/screen.png" -fill black +opaque "$tint" -trim -format '%w %h %X %Y' info: 2>/dev/null | tr -d '+'; }
whole() {
  [ "$(convert "$work/screen.png" -crop "${pw}x$ph+$cx+$cy" +repage -fill black +opaque "$tint" -threshold 50% \
        -format '%[fx:int(mean*w*h+0.5)]' info:)" = $((pw * ph)) ]
}
quillon_pid=
for attempt in $(seq 12); do
  rm -rf "$XDG_STATE_HOME/quillon"
  WAYLAND_DEBUG=client QT_QPA_PLATFORM=wayland "$quillon" --output "$work/painted.png" "$work/picture.png" \
    >"$work/quillon.log" 2>&1 &
  quillon_pid=$!
  pids+=("$quillon_pid")
  cw=0
  for _ in $(seq 40); do
    sleep 0.25
    screen
    read -r cw ch cx cy < <(client_area) || true
    [ "${cw:-0}" -gt 1 ] && break
  done
  sleep 0.5  # the tool window maps after the canvas
  screen
  read -r cw ch cx cy < <(client_area) || true
  [ "$cw" = "$pw" ] && [ "$ch" = "$ph" ] && whole && break
  kill "$quillon_pid"
  wait "$quillon_pid" 2>/dev/null || true
  quillon_pid=
done
[ -n "$quillon_pid" ] || fail "the canvas never showed its whole picture on weston"

# The tool window, as the compositor is told of it: a child of the canvas
# (so kept with it and above it), titled "Tools", and framed by nobody but
# itself (Qt's frame would make it 147 x 541, with minimise and maximise
# boxes and its title cut): its caption bar and client, 141 x 508.
protocol() { grep -E "$1" "$work/quillon.log" >/dev/null; }
protocol 'xdg_toplevel@[0-9]+\.set_parent\(xdg_toplevel@' || fail "the tool window is not a child of the canvas"
protocol 'set_title\("Tools"\)' || fail "the tool window is not titled Tools"
protocol 'set_window_geometry\(0, 0, 141, 508\)' || fail "the tool window is not framed by its own caption bar alone"

# A zigzag through the compositor's input: the pointer enters weston's
# window first, then presses, moves and releases over the canvas.
xdotool mousemove 5 5
sleep 0.2
x0=$((cx + 30)) y0=$((cy + 40))
xdotool mousemove $((x0 - 20)) $((y0 + 20))
sleep 0.2
xdotool mousemove "$x0" "$y0" mousedown 1
for s in $(seq 1 28); do xdotool mousemove $((x0 + s * 12)) $((y0 + (s % 5) * 12)); done
xdotool mouseup 1
# The pointer leaves the canvas, taking the brush ring with it.
xdotool mousemove 2 2
sleep 1
screen
convert "$work/screen.png" -crop "${cw}x${ch}+$cx+$cy" +repage "$work/shown.png"

# Closing from the title bar's close box (Qt's own decoration: 3 pixels of
# border, a 30-pixel bar, the box 17 pixels in from the frame's right) writes
# the picture. The frame's top is where the backdrop begins above the client.
column=$((cx + cw - 14))
frame_top=$(convert "$work/screen.png" -crop "1x$cy+$column+0" +repage -depth 8 txt:- |
  awk -F'[,:]' -v c="$backdrop" 'toupper($0) ~ toupper(c) {top = $2 + 1} END {print top}')
[ -n "$frame_top" ] || fail "the canvas's title bar was not found above its client area"
xdotool mousemove "$column" $((frame_top + 15)) click 1
closed() { ! kill -0 "$quillon_pid" 2>/dev/null; }
await "quillon did not close from its title bar" closed
wait "$quillon_pid" || fail "quillon ended with status $? after closing"
[ -s "$work/painted.png" ] || fail "quillon wrote no picture when it closed"

dark() { convert "$1" -threshold 50% -negate -format '%[fx:int(mean*w*h+0.5)]' info:; }
[ "$(dark "$work/painted.png")" -gt 500 ] || fail "the stroke is not in the written picture"
differ=$(compare -metric AE -fuzz 2% "$work/shown.png" "$work/painted.png" null: 2>&1 || true)
[ "$differ" = 0 ] || {
  [ -n "${WESTON_TEST_KEEP:-}" ] && cp "$work/shown.png" "$work/painted.png" "$WESTON_TEST_KEEP/"
  fail "the canvas on screen differs from the written picture in $differ pixels"
}

# ---- a played session on Wayland ---------------------------------------------------
# The same lines give the same picture and state on weston as offscreen; a
# window line fails, saying why.
demo=$(realpath "$(dirname "$0")/../../examples/demo.qsc")
played() {  # platform, name
  mkdir -p "$work/$2/out"
  cp "$sample" "$work/$2/picture.png"
  (cd "$work/$2" && "$quillon" --platform "$1" --script "$demo" --dump-state state.json picture.png) \
    >"$work/quillon.log" 2>&1 || fail "the demo did not play on $1"
}
played offscreen played-offscreen
played wayland played-wayland
cmp -s "$work/played-offscreen/picture.png" "$work/played-wayland/picture.png" || fail "the demo paints differently on wayland"
cmp -s "$work/played-offscreen/state.json" "$work/played-wayland/state.json" || fail "the demo ends in another state on wayland"
printf '%s\n' 'down 1 0 40 40' 'move 1 0 80 60' 'move 1 0 120 50' 'up 1 0 160 70' sync \
  "dump \"$work/synced.json\"" 'window 10 10' close >"$work/sync.qsc"
set +e
"$quillon" --platform wayland --script "$work/sync.qsc" "$work/played-wayland/picture.png" >"$work/quillon.log" 2>&1
status=$?
set -e
[ -s "$work/synced.json" ] || fail "the script did not play on after its sync line"
[ "$status" = 2 ] || fail "a window line under Wayland ended with status $status, not 2"
grep -q 'script:7:.*Wayland' "$work/quillon.log" || fail "a window line under Wayland did not say why it failed"

# Real tablet events reach the canvas on Wayland as offscreen (the test
# program CTest names in QUILLON_REAL_TABLET_TESTS).
if [ -n "${QUILLON_REAL_TABLET_TESTS:-}" ]; then
  "$QUILLON_REAL_TABLET_TESTS" -platform wayland >"$work/quillon.log" 2>&1 || fail "the real tablet tests failed on wayland"
fi

echo "weston_test: all checks passed on $DISPLAY, $WAYLAND_DISPLAY"
