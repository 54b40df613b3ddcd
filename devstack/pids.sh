# shellcheck shell=bash
# Process helpers shared by the local servers' scripts (sourced, not run).
#
# A PID read from a state file may by now name some other process: the
# server died and the number was handed out again. A script signals such a
# PID only after /proc/PID/cmdline shows the program the file is about.

# Prints the PID on the first line of FILE when that process runs and its
# command line contains every FRAGMENT; fails (printing nothing) otherwise.
# The command line is seen as its arguments one a line, with a newline before
# the first and after the last: a FRAGMENT in newlines matches whole arguments.
#   our_pid FILE FRAGMENT...
our_pid() {
  local file=$1 pid cmdline fragment
  shift
  [ "$#" -gt 0 ] && [ -s "$file" ] || return 1
  pid=$(head -n 1 "$file" | head -c 32 | tr -d '[:space:]')
  case "$pid" in '' | *[!0-9]*) return 1 ;; esac
  [ "$pid" -gt 1 ] || return 1
  # The arguments are separated by NUL bytes, which a shell variable cannot hold.
  cmdline=$(tr '\0' '\n' 2>/dev/null <"/proc/$pid/cmdline") || return 1
  [ -n "$cmdline" ] || return 1
  cmdline=$'\n'"$cmdline"$'\n'
  for fragment in "$@"; do
    case "$cmdline" in *"$fragment"*) ;; *) return 1 ;; esac
  done
  echo "$pid"
}

# Whether PID runs; a zombie (ended, waiting for its parent to collect it)
# does not.
#   process_runs PID
process_runs() {
  local state
  state=$(sed -n 's/^State:[[:space:]]*\([A-Z]\).*/\1/p' "/proc/$1/status" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

# Whether the process of FILE still is PID and ours (see our_pid).
#   still_ours PID FILE FRAGMENT...
still_ours() {
  local pid=$1 current
  shift
  current=$(our_pid "$@") && [ "$current" = "$pid" ] && process_runs "$pid"
}

# Sends SIGTERM to the process of FILE (see our_pid), waits up to SECONDS for
# it to end and kills it if it did not; removes FILE afterwards. Does nothing
# to a process that is not ours: the command line is read again right before
# each signal, and a PID that runs another program by then (ours ended, the
# number went to another process) counts as ended. Fails only when ours
# survived SIGKILL.
#   stop_our_process FILE SECONDS FRAGMENT...
stop_our_process() {
  local file=$1 seconds=$2 pid deadline
  shift 2
  if ! pid=$(our_pid "$file" "$@"); then
    rm -f "$file"
    return 0
  fi
  kill -TERM "$pid" 2>/dev/null || true
  deadline=$((SECONDS + seconds))
  while still_ours "$pid" "$file" "$@"; do
    if [ $SECONDS -ge "$deadline" ]; then
      echo "pid $pid ignored SIGTERM; killing it" >&2
      still_ours "$pid" "$file" "$@" && kill -KILL "$pid" 2>/dev/null || true
      sleep 0.5
      still_ours "$pid" "$file" "$@" && { echo "pid $pid still alive" >&2; return 1; }
      break
    fi
    sleep 0.1
  done
  # An ended process stays listed until its parent collects it; callers
  # expect it gone, so give the parent a moment (without waiting forever on
  # a parent that is busy elsewhere, nor on a PID another program has now).
  deadline=$((SECONDS + 5))
  while [ -e "/proc/$pid" ] && ! process_runs "$pid" && [ $SECONDS -lt "$deadline" ]; do sleep 0.1; done
  rm -f "$file"
}
