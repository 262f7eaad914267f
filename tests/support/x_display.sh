# What the tests on a real display share, sourced by them: a work folder and
# the processes they start, ended (by pid, last first) and removed on exit;
# a bounded poll; and an Xvfb server of the test's own, on a display number
# it picks itself, with the settings, caches and runtime files of everything
# started there kept in the work folder. The sourcing test defines
# fail WHY, and may define its own await after sourcing.

# need_tools TEST TOOL...: each tool is installed.
need_tools() {
  local test=$1; shift
  for tool; do
    command -v "$tool" >/dev/null || { echo "$test: $tool is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }
  done
}

# begin_work [SIGNAL]: $work and $pids, the processes ended with SIGNAL
# (default TERM) when the test ends.
begin_work() {
  end_signal=${1:-TERM}
  work=$(mktemp -d)
  pids=()
  trap end_work EXIT
}
end_work() {
  local status=$?
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "-$end_signal" "${pids[i]}" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
  exit "$status"
}

# await WHAT COMMAND...: polls the command, bounded; the bound is generous
# and not a speed check.
await() {
  local what=$1; shift
  for _ in $(seq 400); do "$@" && return 0; sleep 0.05; done
  fail "$what"
}

# start_xvfb WIDTHxHEIGHT: the server, DISPLAY set to it, and the XDG
# folders in $work. No Wayland display is inherited.
start_xvfb() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x24" -nolisten tcp -noreset >"$work/xvfb.out" 2>&1 &
  pids+=($!)
  exec 3>&-
  await "Xvfb did not start" test -s "$work/display"
  export DISPLAY=":$(head -n1 "$work/display")"
  unset WAYLAND_DISPLAY
  export XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache" XDG_RUNTIME_DIR="$work/runtime"
  export XDG_STATE_HOME="$work/state"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
}
