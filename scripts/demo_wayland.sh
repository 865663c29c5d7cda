# The demo's desktop on a private headless sway: foot terminals with long text where the
# scenario's pointer goes, a small one the mover picks up, and a GTK text window when zenity
# is installed, each placed by a floating rule. Sourced by demo.sh --wayland; everything
# started here is stopped when the script ends. sway will not run as root: run as root, the
# compositor and its clients run as the user AMBIDEX_DEMO_USER (made if missing).
demo_pids=()
demo_runtime=

stop_demo_desktop() {
  local pid
  for pid in "${demo_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${demo_pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  demo_pids=()
  [ -n "$demo_runtime" ] && rm -rf "$demo_runtime"
  demo_runtime=
}

# Runs a command as the session's user, in the session.
as_session_user() {
  local env=(env -i PATH="$PATH" HOME="$demo_runtime/home" LANG=C.UTF-8 NO_AT_BRIDGE=1
    XDG_RUNTIME_DIR="$demo_runtime" WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1
    WLR_RENDERER=pixman ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY=$(basename "$WAYLAND_DISPLAY")}
    ${SWAYSOCK:+SWAYSOCK=$SWAYSOCK})
  if [ "$(id -u)" = 0 ]; then
    runuser -u "$demo_user" -- "${env[@]}" "$@"
  else
    "${env[@]}" "$@"
  fi
}

start_demo_desktop() {
  local out=$1 i socket
  unset WAYLAND_DISPLAY SWAYSOCK
  command -v sway >/dev/null 2>&1 || { echo "sway is not installed"; return 1; }
  demo_user=${AMBIDEX_DEMO_USER:-ambidex-demo}
  if [ "$(id -u)" = 0 ] && ! id "$demo_user" >/dev/null 2>&1; then
    # Another process may hold the password file's lock for a moment.
    for i in $(seq 1 50); do
      useradd -M -r -U -s /usr/sbin/nologin "$demo_user" 2>/dev/null && break
      id "$demo_user" >/dev/null 2>&1 && break
      sleep 0.1
    done
  fi
  demo_runtime=$(mktemp -d /tmp/ambidex-demo-sway-XXXXXX)
  mkdir -p "$demo_runtime/home"
  [ "$(id -u)" = 0 ] && chown -R "$demo_user:" "$demo_runtime"
  chmod 700 "$demo_runtime"
  trap stop_demo_desktop EXIT
  cat >"$demo_runtime/sway.conf" <<CONF
output HEADLESS-1 resolution 1024x768 position 0 0
default_border none
default_floating_border none
focus_follows_mouse no
xwayland disable
for_window [app_id=".*"] floating enable
CONF
  as_session_user sway -c "$demo_runtime/sway.conf" >"$out/sway.log" 2>&1 &
  demo_pids+=($!)
  # Its sockets are the ones that appear in its own directory.
  for i in $(seq 1 500); do
    SWAYSOCK=$(ls "$demo_runtime"/sway-ipc.*.sock 2>/dev/null | head -1)
    socket=$(ls "$demo_runtime" | grep -E '^wayland-[0-9]+$' | head -1)
    [ -n "$SWAYSOCK" ] && [ -n "$socket" ] && SWAYSOCK=$SWAYSOCK swaymsg -t get_version >/dev/null 2>&1 && break
    sleep 0.02
  done
  [ -n "$SWAYSOCK" ] && [ -n "$socket" ] || { echo "sway did not start; using the simulated desktop"; return 1; }
  # The server connects by the socket's full path; the clients get its name.
  export WAYLAND_DISPLAY="$demo_runtime/$socket" SWAYSOCK
  unset DISPLAY
  seq 1 5000 | sed 's/^/line /' >"$demo_runtime/home/long-text.txt"
  [ "$(id -u)" = 0 ] && chown "$demo_user" "$demo_runtime/home/long-text.txt"
  command -v foot >/dev/null 2>&1 || { echo "foot is not installed; using the simulated desktop"; return 1; }
  as_session_user foot --app-id=editor sh -c "cat '$demo_runtime/home/long-text.txt'; exec sleep 600" >/dev/null 2>&1 &
  demo_pids+=($!)
  as_session_user foot --app-id=terminal sh -c "seq 1 3000; exec sleep 600" >/dev/null 2>&1 &
  demo_pids+=($!)
  as_session_user foot --app-id=clock sh -c "date; exec sleep 600" >/dev/null 2>&1 &
  demo_pids+=($!)
  if command -v zenity >/dev/null 2>&1; then
    as_session_user env GDK_BACKEND=wayland zenity --text-info --title "GTK text" \
      --filename="$demo_runtime/home/long-text.txt" >/dev/null 2>&1 &
    demo_pids+=($!)
  fi
  local expected=3
  command -v zenity >/dev/null 2>&1 && expected=4
  for i in $(seq 1 300); do
    [ "$(swaymsg -s "$SWAYSOCK" -t get_tree 2>/dev/null | grep -c '"app_id": "\(editor\|terminal\|clock\|zenity\)"')" -ge "$expected" ] && break
    sleep 0.1
  done
  # The scenario's pointer visits these places (desktop coordinates, origin bottom left). A
  # client may ask for its own size as it maps, so they are placed once they are there.
  local place
  for place in "editor 600 420 30 40" "terminal 460 340 540 40" "clock 220 150 560 500" \
    "zenity 300 200 120 520"; do
    set -- $place
    swaymsg -s "$SWAYSOCK" "[app_id=$1] resize set $2 $3, move absolute position $4 $5" >/dev/null 2>&1 || true
  done
  sleep 1  # let them draw their text
  return 0
}
