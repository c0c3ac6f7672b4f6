# Shell helpers for the end-to-end tests that drive a started program on a desktop of its own
# (with-desktop). Sourced; the program's process id is in $pid.

# Polls until a condition holds, for at most a minute (the splash alone shows for six seconds).
wait_until() { # condition
  for _ in $(seq 1 600); do
    if eval "$1"; then return 0; fi
    sleep 0.1
  done
  return 1
}

# Whether the program still runs; one that has ended stays a zombie until it is waited for.
running() {
  local stat
  stat=$(cat "/proc/$pid/stat" 2>/dev/null) || return 1
  stat=${stat##*) }
  [ "${stat%% *}" != Z ]
}

# The window manager's id of the program's window whose caption matches `caption` (an awk
# pattern), once it manages it.
window() { # caption
  wmctrl -l -p | awk -v pid="$pid" -v caption="$1" '$3 == pid && $0 ~ caption { print $1; exit }'
}
