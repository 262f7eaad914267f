#!/usr/bin/env bash
# Quillon's windows under a real window manager: an Xvfb server and openbox,
# both started here, on a display number the server picks itself. Checks the
# windows' real geometry and stacking order as the X server and openbox see
# them, then stops only the processes it started.
#
#   wm_test.sh QUILLON_BINARY [SCREENSHOT_DIR PICTURE]
#
# With SCREENSHOT_DIR and PICTURE it then paints on PICTURE, and on PICTURE
# enlarged past the screen, and saves a screenshot of each in SCREENSHOT_DIR.
set -euo pipefail

quillon=$(realpath "$1")
shots=${2:-}
picture=${3:-}
source "$(dirname "$0")/../support/x_display.sh"
need_tools wm_test Xvfb openbox xdotool xwininfo xprop convert import
begin_work

fail() {
  echo "wm_test: FAIL: $*" >&2
  [ -s "$work/quillon.log" ] && sed 's/^/  quillon: /' "$work/quillon.log" >&2
  exit 1
}
# Polls a condition: windows settle through several round trips to the
# window manager. Bounded; the bound is generous and not a speed check.
await() {
  local what=$1; shift
  for _ in $(seq 400); do "$@" && return 0; sleep 0.05; done
  case "$1" in centred | inside_area) what="$what: $(frames)" ;; esac
  fail "$what"
}

screen_w=1600 screen_h=1000
# The margins make the available area smaller than the screen, as a panel would.
margin_top=24 margin_bottom=40 margin_left=10 margin_right=6

start_xvfb ${screen_w}x${screen_h}
export QT_QPA_PLATFORM=xcb

sed -e "/<margins>/,/<\/margins>/{s|<top>0</top>|<top>$margin_top</top>|;s|<bottom>0</bottom>|<bottom>$margin_bottom</bottom>|}" \
    -e "/<margins>/,/<\/margins>/{s|<left>0</left>|<left>$margin_left</left>|;s|<right>0</right>|<right>$margin_right</right>|}" \
    /etc/xdg/openbox/rc.xml >"$work/rc.xml"
openbox --sm-disable --config-file "$work/rc.xml" >"$work/openbox.log" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
await "openbox did not start" wm_ready

# The available area, as openbox announces it: x y w h.
workarea() { xprop -root _NET_WORKAREA | sed 's/.*= //; s/,//g' | cut -d' ' -f1-4; }
expected_area="$margin_left $margin_top $((screen_w - margin_left - margin_right)) $((screen_h - margin_top - margin_bottom))"
area_set() { [ "$(workarea 2>/dev/null)" = "$expected_area" ]; }
await "openbox's available area is not $expected_area: $(workarea 2>&1)" area_set
read -r ax ay aw ah < <(workarea)

# A window's frame, as "x y w h": its client's place and size, widened by the
# frame extents openbox sets.
frame() {
  local id=$1 x y w h l r t b
  x=$(xwininfo -id "$id" | awk '/Absolute upper-left X/ {print $4}')
  y=$(xwininfo -id "$id" | awk '/Absolute upper-left Y/ {print $4}')
  w=$(xwininfo -id "$id" | awk '/Width:/ {print $2}')
  h=$(xwininfo -id "$id" | awk '/Height:/ {print $2}')
  read -r l r t b < <(xprop -id "$id" _NET_FRAME_EXTENTS | sed 's/.*= //; s/,//g')
  echo "$((x - l)) $((y - t)) $((w + l + r)) $((h + t + b))"
}
# Whether window $2 stacks above window $1 among openbox's clients.
above() {
  local order
  order=$(xprop -root _NET_CLIENT_LIST_STACKING | sed 's/.*# //; s/,//g')
  local pos=0 lo=-1 hi=-1
  for id in $order; do
    [ $((id)) = $(($1)) ] && lo=$pos
    [ $((id)) = $(($2)) ] && hi=$pos
    pos=$((pos + 1))
  done
  [ "$lo" -ge 0 ] && [ "$hi" -gt "$lo" ]
}
frames() { echo "canvas frame $(frame "$canvas"), tool window frame $(frame "$tools")"; }
centred() {
  local cx cy cw ch tx ty tw th
  read -r cx cy cw ch < <(frame "$canvas")
  read -r tx ty tw th < <(frame "$tools")
  local dx=$(((2 * tx + tw) - (2 * cx + cw))) dy=$(((2 * ty + th) - (2 * cy + ch)))
  [ "${dx#-}" -le 2 ] && [ "${dy#-}" -le 2 ]
}
inside_area() {
  local x y w h
  read -r x y w h < <(frame "$1")
  [ "$x" -ge "$ax" ] && [ "$y" -ge "$ay" ] && [ $((x + w)) -le $((ax + aw)) ] && [ $((y + h)) -le $((ay + ah)) ]
}

canvas_title="Quillon for Glimmerfold - Spline based paint engine"
quillon_pid=
start() {
  "$quillon" "$1" >"$work/quillon.log" 2>&1 &
  quillon_pid=$!
  pids+=("$quillon_pid")
  canvas= tools=
  find_windows() {
    canvas=$(xdotool search --all --onlyvisible --pid "$quillon_pid" --name "^$canvas_title\$" 2>/dev/null | head -n1) &&
      tools=$(xdotool search --all --onlyvisible --pid "$quillon_pid" --name '^Tools$' 2>/dev/null | head -n1) &&
      [ -n "$canvas" ] && [ -n "$tools" ]
  }
  await "quillon's windows did not appear" find_windows
  has_extents() { xprop -id "$1" _NET_FRAME_EXTENTS | grep -q '='; }
  await "openbox did not frame the canvas" has_extents "$canvas"
  await "openbox did not frame the tool window" has_extents "$tools"
}
stop() {
  kill "$quillon_pid"
  wait "$quillon_pid" 2>/dev/null || true
  # Stopped by a signal, it keeps its journal; the next start is not about that.
  rm -rf "$XDG_STATE_HOME/quillon"
}
# The darkest grey level in a box of the screen (x y w h).
darkest() {
  import -window root -crop "$3x$4+$1+$2" +repage png:- | convert png:- -format '%[fx:int(255*minima)]' info:
}

convert -size 400x300 xc:white "$work/small.png"
convert -size 2400x1600 xc:white "$work/large.png"

# ---- a picture that fits -----------------------------------------------------------
start "$work/small.png"
owner=$(xprop -id "$tools" WM_TRANSIENT_FOR | sed -n 's/.*# //p')
[ -n "$owner" ] && [ $((owner)) = $((canvas)) ] || fail "the tool window is not owned by the canvas: $(xprop -id "$tools" WM_TRANSIENT_FOR)"
await "the tool window is not above the canvas after the load" above "$canvas" "$tools"
await "the tool window is not centred on the canvas's frame" centred

# No minimise or maximise box: openbox offers neither action. (It keeps a
# close box on every window whatever the hints say; the tool window ignores it.)
actions=$(xprop -id "$tools" _NET_WM_ALLOWED_ACTIONS)
for action in _NET_WM_ACTION_MINIMIZE _NET_WM_ACTION_MAXIMIZE_HORZ _NET_WM_ACTION_MAXIMIZE_VERT; do
  case "$actions" in *"$action"*) fail "openbox offers $action on the tool window: $actions" ;; esac
done
case "$actions" in *_NET_WM_ACTION_MOVE*) ;; *) fail "the tool window can't be moved: $actions" ;; esac
# The Motif hints behind that: functions given, none of minimise (8),
# maximise (16) or close (32), and not "all but" (1).
read -r mflags mfunctions _ < <(xprop -id "$tools" _MOTIF_WM_HINTS | sed 's/.*= //; s/,/ /g')
[ $((mflags & 1)) = 1 ] && [ $((mfunctions & (1 | 8 | 16 | 32))) = 0 ] ||
  fail "the tool window's Motif hints are $(xprop -id "$tools" _MOTIF_WM_HINTS)"

# A stroke on the canvas, left of the tool window: the click raises the canvas.
read -r ox oy < <(xwininfo -id "$canvas" | awk '/Absolute upper-left/ {printf "%s ", $4} END {print ""}')
box=($((ox + 10)) $((oy + 30)) 60 190)
[ "$(darkest "${box[@]}")" = 255 ] || fail "the canvas is not white where the stroke goes"
xdotool mousemove $((ox + 20)) $((oy + 40)) mousedown 1
for step in 1 2 3 4 5 6 7 8; do xdotool mousemove $((ox + 20 + step * 5)) $((oy + 40 + step * 20)); done
xdotool mouseup 1
painted() { [ "$(darkest "${box[@]}")" -lt 128 ]; }
await "the stroke did not show on the canvas" painted
await "the tool window is not above the canvas after a stroke" above "$canvas" "$tools"
xdotool windowraise "$canvas"
await "the tool window is not above the canvas after the canvas was raised" above "$canvas" "$tools"
xdotool windowactivate --sync "$canvas"
await "the tool window is not above the canvas after the canvas was activated" above "$canvas" "$tools"
stop

# ---- a picture larger than the screen ----------------------------------------------
start "$work/large.png"
await "the canvas for a 2400 x 1600 picture is not inside the available area ($ax $ay $aw $ah)" inside_area "$canvas"
await "the tool window is not above the large canvas" above "$canvas" "$tools"
await "the tool window is not centred on the large canvas's frame" centred
stop

# ---- a played session on this display ----------------------------------------------
# The same lines give the same picture and state on the X server, under
# openbox, as on the offscreen platform; `sync` waits for the frame, and the
# screen then shows the canvas as the picture holds it.
demo=$(realpath "$(dirname "$0")/../../examples/demo.qsc")
sample=$(realpath "$(dirname "$0")/../../examples/sample.png")
played() {  # platform, name
  mkdir -p "$work/$2/out"
  cp "$sample" "$work/$2/picture.png"
  (cd "$work/$2" && "$quillon" --platform "$1" --script "$demo" --dump-state state.json picture.png) \
    >"$work/quillon.log" 2>&1 || fail "the demo did not play on $1"
}
played offscreen played-offscreen
played xcb played-xcb
cmp -s "$work/played-offscreen/picture.png" "$work/played-xcb/picture.png" || fail "the demo paints differently on xcb"
cmp -s "$work/played-offscreen/state.json" "$work/played-xcb/state.json" || fail "the demo ends in another state on xcb"
printf '%s\n' 'down 1 0 40 40' 'move 1 0 80 60' 'move 1 0 120 50' 'up 1 0 160 70' sync \
  "dump \"$work/synced.json\"" close >"$work/sync.qsc"
"$quillon" --platform xcb --script "$work/sync.qsc" "$work/played-xcb/picture.png" >"$work/quillon.log" 2>&1 ||
  fail "a sync line did not play on xcb"
[ -s "$work/synced.json" ] || fail "the script did not play on after its sync line"

# Real tablet events reach the canvas on the X server as offscreen (the test
# program CTest names in QUILLON_REAL_TABLET_TESTS).
if [ -n "${QUILLON_REAL_TABLET_TESTS:-}" ]; then
  "$QUILLON_REAL_TABLET_TESTS" -platform xcb >"$work/quillon.log" 2>&1 || fail "the real tablet tests failed on xcb"
fi

if [ -n "$shots" ]; then
  mkdir -p "$shots"
  # Union of the two frames, with a margin: "x y w h".
  around() {
    local cx cy cw ch tx ty tw th
    read -r cx cy cw ch < <(frame "$canvas")
    read -r tx ty tw th < <(frame "$tools")
    local x0=$(((cx < tx ? cx : tx) - 8)) y0=$(((cy < ty ? cy : ty) - 8))
    local x1=$(((cx + cw > tx + tw ? cx + cw : tx + tw) + 8)) y1=$(((cy + ch > ty + th ? cy + ch : ty + th) + 8))
    echo "$((x0 < 0 ? 0 : x0)) $((y0 < 0 ? 0 : y0)) $((x1 - (x0 < 0 ? 0 : x0))) $((y1 - (y0 < 0 ? 0 : y0)))"
  }
  stroke() {  # a wavy stroke across the client from (x, y), then the pointer rests
    xdotool mousemove "$1" "$2" mousedown 1
    for step in $(seq 1 24); do xdotool mousemove $(($1 + step * 9)) $(($2 + (step % 6 < 3 ? step % 3 : 3 - step % 3) * 6)); done
    xdotool mouseup 1
  }
  start "$picture"
  await "the tool window is not centred for the screenshot" centred
  read -r ox oy < <(xwininfo -id "$canvas" | awk '/Absolute upper-left/ {printf "%s ", $4} END {print ""}')
  stroke $((ox + 30)) $((oy + 120))
  stroke $((ox + 30)) $((oy + 380))
  xdotool mousemove $((ox + 420)) $((oy + 300))
  read -r x y w h < <(around)
  import -window root -crop "${w}x${h}+$x+$y" +repage "$shots/under-openbox.png"
  stop
  convert "$picture" -resize 2400x1600! "$work/large-picture.png"
  start "$work/large-picture.png"
  await "the tool window is not centred for the screenshot" centred
  import -window root -resize 50% "$shots/under-openbox-large.png"
  stop
fi
echo "wm_test: all checks passed on $DISPLAY"
