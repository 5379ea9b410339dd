# shellcheck shell=sh
# What the box's scripts share; they source this file.

# find_binkd: prints binkd's path: on PATH, or where Debian puts it
# (/usr/sbin, which a plain user's PATH lacks).
find_binkd() {
  if command -v binkd 2>/dev/null; then
    return 0
  fi
  for dir in /usr/sbin /usr/local/sbin /sbin; do
    if [ -x "$dir/binkd" ]; then
      echo "$dir/binkd"
      return 0
    fi
  done
  echo "binkd is neither on PATH ($PATH) nor in /usr/sbin (Debian: apt-get install binkd)" >&2
  return 1
}

# new_lines FILE SEEN: the lines of FILE after its first SEEN.
new_lines() {
  [ -f "$1" ] || return 0
  tail -n +$(($2 + 1)) "$1"
}

# line_count FILE: its number of lines, 0 when it does not exist.
line_count() {
  if [ -f "$1" ]; then wc -l < "$1" | tr -d ' '; else echo 0; fi
}

# step WHAT LOG COMMAND...: runs a tool and shows what it printed. It fails
# (with the tool's exit code, or 1) when the tool fails, or when the tool's
# words or the lines it added to its LOG ("-" for none) say that a message
# was lost or could not be sent: a message lost for want of a route, or
# bounced (crashmail), a message left or a scan stopped for want of a
# route (hpt), a packet or message that could not be read.
step() {
  step_what=$1 step_log=$2
  shift 2
  step_seen=0
  [ "$step_log" = - ] || step_seen=$(line_count "$step_log")
  step_code=0
  step_out=$("$@" 2>&1) || step_code=$?
  [ -z "$step_out" ] || printf '%s\n' "$step_out"
  if [ $step_code -ne 0 ]; then
    echo "$step_what: $* failed with exit code $step_code" >&2
    return $step_code
  fi
  step_said=$step_out
  [ "$step_log" = - ] || step_said=$(printf '%s\n%s' "$step_out" "$(new_lines "$step_log" "$step_seen")")
  step_lost=$(printf '%s\n' "$step_said" |
    grep -i -E 'message lost|bounced message|no route found|no routing|leave mail untouched|failed to read|bad packet|unknown node' |
    sort -u)
  if [ -n "$step_lost" ]; then
    printf '%s: %s lost mail:\n%s\n' "$step_what" "$1" "$step_lost" >&2
    return 1
  fi
}

# call_node BINKD CONF LOG ADDRESS: one call of the node by the point's
# binkd. It fails, showing binkd's own words (what it printed, and the error
# lines it added to LOG), when binkd fails or the session did not end well.
call_node() {
  call_seen=$(line_count "$3")
  call_code=0
  call_out=$("$1" -p -P "$4" "$2" 2>&1) || call_code=$?
  call_new=$(new_lines "$3" "$call_seen")
  call_errors=$(printf '%s\n' "$call_new" | grep '^[!?]' || true)
  if [ $call_code -eq 0 ] && [ -z "$call_errors" ] && printf '%s\n' "$call_new" | grep -q 'done (to '; then
    return 0
  fi
  echo "point: the call of $4 failed (binkd exit code $call_code):" >&2
  [ -z "$call_out" ] || printf '%s\n' "$call_out" >&2
  if [ -n "$call_errors" ]; then
    printf '%s\n' "$call_errors" >&2
  elif [ -n "$call_new" ]; then
    printf '%s\n' "$call_new" | tail -n 5 >&2
  else
    echo "(binkd wrote nothing to $3)" >&2
  fi
  return 1
}
