# The demo's desktop on a private X server: Xvfb on a display it picks itself, openbox, two
# xterms with long text where the scenario's pointer goes, a small one the mover picks up, and
# a GTK text window when zenity is installed. Sourced by demo.sh; everything started here is
# stopped when the script ends.
demo_pids=()

stop_demo_desktop() {
  local pid
  for pid in "${demo_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${demo_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  demo_pids=()
}

# Waits (bounded) until N mapped windows of class CLASS are on the display.
wait_for_windows() {
  local class=$1 n=$2 i
  for i in $(seq 1 300); do
    [ "$(xwininfo -root -tree 2>/dev/null | grep -c "(\"[^\"]*\" \"$class\")")" -ge "$n" ] && return 0
    sleep 0.1
  done
  return 1
}

start_demo_desktop() {
  local out=$1 fifo number
  fifo="$out/xvfb-display"
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >"$out/xvfb.log" 2>&1 &
  demo_pids+=($!)
  trap stop_demo_desktop EXIT
  read -r -t 30 number <"$fifo" || { echo "Xvfb did not start; using the simulated desktop"; return 1; }
  export DISPLAY=":$number"
  unset WAYLAND_DISPLAY
  command -v openbox >/dev/null 2>&1 && { openbox >"$out/openbox.log" 2>&1 & demo_pids+=($!); sleep 1; }
  seq 1 5000 | sed 's/^/line /' >"$out/long-text.txt"
  # The scenario's pointer visits these places (desktop coordinates, origin bottom left).
  xterm -geometry 80x26+30+40 -title "Editor" -e sh -c "cat '$out/long-text.txt'; exec sleep 600" 2>/dev/null &
  demo_pids+=($!)
  xterm -geometry 60x22+540+40 -title "Terminal" -e sh -c "seq 1 3000; exec sleep 600" 2>/dev/null &
  demo_pids+=($!)
  xterm -geometry 28x10+560+500 -title "Clock" -e sh -c "date; exec sleep 600" 2>/dev/null &
  demo_pids+=($!)
  local expected=3
  if command -v zenity >/dev/null 2>&1; then
    NO_AT_BRIDGE=1 GDK_BACKEND=x11 zenity --text-info --title "GTK text" \
      --filename="$out/long-text.txt" --width 300 --height 200 >/dev/null 2>&1 &
    demo_pids+=($!)
  fi
  wait_for_windows XTerm "$expected" || { echo "the xterms did not appear; using the simulated desktop"; return 1; }
  sleep 1  # let them draw their text
  return 0
}
