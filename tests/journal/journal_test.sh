#!/usr/bin/env bash
# A painting outlives the program that made it: window sessions under a real
# X server and window manager (Xvfb and openbox, started and stopped here)
# are painted with real pointer events, then killed (SIGKILL) or stopped
# (SIGTERM), and the painting is recovered, in a window session and in a
# played one. The recovered picture must be byte-identical to the one a
# normal close after the same events writes. A picture open in one Quillon
# is not opened unasked by another. A blank canvas is kept the same way.
#
#   journal_test.sh QUILLON_BINARY PICTURE
set -euo pipefail

quillon=$(realpath "$1")
original=$(realpath "$2")
source "$(dirname "$0")/../support/x_display.sh"
need_tools journal_test Xvfb openbox xdotool xprop cmp
begin_work KILL

fail() {
  echo "journal_test: FAIL: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && sed "s|^|  $(basename "$log"): |" "$log" >&2; done
  exit 1
}

start_xvfb 1280x1024
export QT_QPA_PLATFORM=xcb
openbox --sm-disable >"$work/openbox.out" 2>&1 &
pids+=($!)
wm_ready() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
await "openbox did not start" wm_ready

journals="$XDG_STATE_HOME/quillon"
title="Quillon for Glimmerfold - Spline based paint engine"
pid= canvas=
# A window session on $1; its stderr goes to $work/$2.log.
start() {
  "$quillon" "$1" >"$work/$2.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}
find_canvas() {
  canvas=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$title\$" 2>/dev/null | head -n1) && [ -n "$canvas" ] &&
    xprop -id "$canvas" _NET_FRAME_EXTENTS 2>/dev/null | grep -q '='
}
# Real pointer events: a stroke of $3 moves from ($1, $2) in the canvas's
# client area, to the right and down.
stroke() {
  xdotool mousemove --window "$canvas" "$1" "$2" mousedown 1
  for i in $(seq 1 "$3"); do xdotool mousemove --window "$canvas" $(($1 + i * 9)) $(($2 + i * 4)); done
  xdotool mouseup 1
}
journal() { ls "$journals"/*.journal 2>/dev/null | head -n1; }
strokes_journalled() { local j; j=$(journal) && [ -n "$j" ] && [ "$(grep -c '^up 1' "$j")" -ge "$1" ]; }
gone() { ! kill -0 "$1" 2>/dev/null; }
# Where the canvas is on the screen.
where() { xdotool getwindowgeometry "$canvas" 2>/dev/null | sed -n 's/^ *Position: \([0-9]*,[0-9]*\).*/\1/p'; }
placed_at=
# Paints two strokes on a copy of the picture, in a window session, after
# moving the canvas to the place $3 (X Y), if given.
paint_and_end() {
  cp "$original" "$work/$1.png"
  start "$work/$1.png" "$1"
  await "the canvas did not appear" find_canvas
  if [ -n "${3:-}" ]; then
    xdotool windowmove --sync "$canvas" $3
    placed_at=$(where)
  fi
  stroke 60 60 25
  stroke 80 200 15
  await "the strokes were not journalled: $(cat "$(journal)" 2>/dev/null | tail -n3)" strokes_journalled 2
  kill "-$2" "$pid"
  await "quillon did not end on SIG$2" gone "$pid"
  wait "$pid" 2>/dev/null || true
  cmp -s "$original" "$work/$1.png" || fail "SIG$2 changed the picture"
  [ -n "$(journal)" ] || fail "no journal was left after SIG$2"
}
# The picture a normal close after the journalled events writes.
normal_close() {
  tail -n +2 "$(journal)" >"$work/events.qsc"
  cp "$original" "$work/normal.png"
  XDG_STATE_HOME="$work/elsewhere" "$quillon" --script "$work/events.qsc" "$work/normal.png" >"$work/normal.log" 2>&1 ||
    fail "the journal's events did not play"
  cmp -s "$original" "$work/normal.png" && fail "the journalled strokes painted nothing"
  return 0
}

# 1. Killed outright, recovered in a window session: the question's default
#    recovers, the canvas goes back to where it was, and closing it writes
#    the picture.
paint_and_end killed KILL "310 190"
normal_close
start "$work/killed.png" recovered
box() { box=$(xdotool search --all --onlyvisible --pid "$pid" --name "^$title\$" 2>/dev/null | head -n1) && [ -n "$box" ]; }
await "no recovery question" box
xdotool windowactivate --sync "$box" key Return
await "the canvas did not appear after recovery" find_canvas
# The canvas shows, then the journal plays on it: its line ends the replay.
recovered() { grep -q "^quillon: recovered " "$work/recovered.log"; }
await "nothing was recovered" recovered
same_place() { [ "$(where)" = "$placed_at" ]; }
await "the canvas is at $(where), not back at $placed_at" same_place
xdotool windowactivate --sync "$canvas" key alt+F4
await "the canvas did not close" gone "$pid"
wait "$pid" || fail "the recovered session ended with status $?"
cmp "$work/normal.png" "$work/killed.png" || fail "the recovered picture differs from a normal close's"
[ -z "$(journal)" ] || fail "the journal was left after the session ended well"

# 2. Stopped by SIGTERM: one line, the picture untouched, and a played
#    session recovers it when its script's first line says yes.
#    The session painted through the paper; the recovery, started with
#    another paper, replays it on the journal's.
paint_and_end stopped TERM
grep -q "^quillon: stopped by a signal; the painting is kept in" "$work/stopped.log" || fail "no line on SIGTERM"
sed -i '1a set HProp7 200' "$(journal)"
normal_close
printf 'answer yes\n' >"$work/yes.qsc"
"$quillon" --paper "$original" --script "$work/yes.qsc" "$work/stopped.png" >"$work/played.log" 2>&1 ||
  fail "the played recovery failed"
cmp "$work/normal.png" "$work/stopped.png" || fail "the played recovery differs from a normal close's"
grep -q "replayed on the paper it was painted on" "$work/played.log" || fail "the recovery did not say which paper"
[ -z "$(journal)" ] || fail "the journal was left after the played recovery"

# 3. Open in one Quillon, asked about in another: not opened without a yes.
cp "$original" "$work/shared.png"
start "$work/shared.png" first
await "the canvas did not appear" find_canvas
first=$pid
printf '\n' >"$work/none.qsc"
status=0
"$quillon" --script "$work/none.qsc" "$work/shared.png" >"$work/second.log" 2>&1 || status=$?
[ "$status" = 1 ] || fail "a second Quillon on an open picture ended with $status"
grep -q "is already open in another Quillon (process $first); not opened here" "$work/second.log" ||
  fail "the second Quillon did not say the picture is open elsewhere"
"$quillon" --script "$work/yes.qsc" "$work/shared.png" >"$work/second.log" 2>&1 || fail "a yes did not open it"
kill -9 "$first"
await "the first Quillon did not end" gone "$first"
rm -f "$journals"/*.journal

# 4. A blank canvas (no picture; an output file) is journalled and recovered
#    in the same way: killed, nothing is written; recovered, closing writes
#    what a normal close would have.
start_blank() {
  "$quillon" --output "$work/blank.png" >"$work/$1.log" 2>&1 &
  pid=$!
  pids+=("$pid")
}
start_blank blank
await "the blank canvas did not appear" find_canvas
stroke 60 60 25
await "the blank canvas's stroke was not journalled" strokes_journalled 1
kill -9 "$pid"
await "quillon did not end on SIGKILL" gone "$pid"
wait "$pid" 2>/dev/null || true
[ ! -e "$work/blank.png" ] || fail "killing the blank canvas's session wrote it"
tail -n +2 "$(journal)" >"$work/blank-events.qsc"
XDG_STATE_HOME="$work/elsewhere" "$quillon" --output "$work/blank-normal.png" --script "$work/blank-events.qsc" \
  >"$work/blank-normal.log" 2>&1 || fail "the blank canvas's journalled events did not play"
start_blank blank-recovered
await "no recovery question for the blank canvas" box
xdotool windowactivate --sync "$box" key Return
await "the blank canvas did not appear after recovery" find_canvas
blank_recovered() { grep -q "^quillon: recovered " "$work/blank-recovered.log"; }
await "nothing of the blank canvas was recovered" blank_recovered
xdotool windowactivate --sync "$canvas" key alt+F4
await "the blank canvas did not close" gone "$pid"
wait "$pid" || fail "the recovered blank canvas's session ended with status $?"
cmp "$work/blank-normal.png" "$work/blank.png" || fail "the recovered blank canvas differs from a normal close's"
[ -z "$(journal)" ] || fail "the blank canvas's journal was left after the session ended well"
echo "journal_test: passed"
