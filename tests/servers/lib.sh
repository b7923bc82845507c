# Shared by tests/servers/start and tests/servers/stop: where the servers live and how to find them.
# Sourced, never run.

servers_src=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo_root=$(cd "$servers_src/../.." && pwd)
python=/usr/bin/python3
dovecot_instances=(main trim trimtls badcert)

# Run by hand, the scripts read the description CMake wrote; under CTest it is already exported.
load_test_env() {
  if [ -z "${SKYLARK_TEST_SERVERS_DIR:-}" ]; then
    local file="${SKYLARK_BUILD_DIR:-build}/test-servers.env"
    case "$file" in /*) ;; *) file="$repo_root/$file" ;; esac
    if [ -f "$file" ]; then
      set -a
      # shellcheck disable=SC1090
      source "$file"
      set +a
    fi
  fi
}

# The port of a SKYLARK_TEST_<name>_PORT variable, or the base plus its usual offset.
test_port() {
  local var="SKYLARK_TEST_$1_PORT"
  if [ -n "${!var:-}" ]; then echo "${!var}"; else echo $(( ${SKYLARK_TEST_PORT_BASE:-31400} + $2 )); fi
}

# True when pid is alive and its command line mentions the given text (a stale pid file
# may name a process that is not ours any more).
pid_is_ours() {
  local pid=$1 marker=$2 args=()
  [ -n "$pid" ] && [ -r "/proc/$pid/cmdline" ] || return 1
  mapfile -d '' args <"/proc/$pid/cmdline" 2>/dev/null || return 1
  [[ " ${args[*]} " == *"$marker"* ]]
}

# Builtins only: start and stop run often, sometimes on a loaded machine where every fork counts.
read_pid() {
  local pid=""
  [ -f "$1" ] && read -r pid <"$1" 2>/dev/null
  [[ "$pid" =~ ^[0-9]+$ ]] && echo "$pid" || true
}

# Where each server writes its pid (Dovecot's master in its base_dir).
dovecot_pid() { read_pid "$1/dovecot/$2/run/master.pid"; }
smtp_pid() { read_pid "$1/smtp/smtp.pid"; }
slapd_pid() { read_pid "$1/ldap/slapd.pid"; }
ews_pid() { read_pid "$1/ews/ews.pid"; }
radicale_pid() { read_pid "$1/radicale/radicale.pid"; }

# Leases keep one run from stopping servers another run still uses. A ctest run holds a lease
# named by its pid, which lapses when it ends; a start by hand holds the lease "manual", which
# only a stop by hand (or by scripts/test) gives back.
lease_name() {
  if [ "$(ps -o comm= -p "$PPID" 2>/dev/null)" = ctest ]; then echo "$PPID"; else echo manual; fi
}
lease_add() { mkdir -p "$1/leases" && : >"$1/leases/$2"; }
lease_drop() { rm -f "$1/leases/$2"; }
leases_alive() {
  local f pid age alive=()
  for f in "$1"/leases/*; do
    [ -e "$f" ] || continue
    pid=${f##*/}
    if [ "$pid" = manual ]; then alive+=(manual); continue; fi
    # A process that began after its lease was written only reuses the pid of the holder.
    age=$(ps -o etimes= -p "$pid" 2>/dev/null | tr -d ' ')
    if [ -n "$age" ] && [ $(( $(date +%s) - age )) -le $(( $(stat -c %Y "$f") + 2 )) ]; then
      alive+=("$pid")
    else
      rm -f "$f"
    fi
  done
  echo "${alive[*]:-}"
}

# The name Dovecot puts in its process titles ("dovecot-<name>/imap-login"), by which a stop
# finds the children a dead master left: named by the whole folder (a hash of its path), so the
# demo's servers and a test run's on the same port base never take each other's for their own.
# FNV-1a in builtins only.
dovecot_instance_name() {
  local path=${1%/} hash=2166136261 i c
  for (( i = 0; i < ${#path}; i++ )); do
    printf -v c '%d' "'${path:i:1}"
    hash=$(( ((hash ^ (c & 255)) * 16777619) & 0xFFFFFFFF ))
  done
  printf 'skylark-%08x-%s\n' "$hash" "$2"
}

# A zombie counts as gone: whoever adopted the daemon reaps it in its own time.
any_alive() {
  local p key value
  for p in "$@"; do
    [ -r "/proc/$p/status" ] || continue
    while read -r key value; do
      if [ "$key" = State: ]; then [ "${value:0:1}" = Z ] || return 0; break; fi
    done <"/proc/$p/status" 2>/dev/null
  done
  return 1
}

# Stops every server of one folder: the pids in its files, and any child a dead Dovecot master
# left behind. Waits until they are gone; what ignores SIGTERM for 5 s gets SIGKILL.
stop_dir() {
  local dir=$1 inst pid pids=() i
  for inst in "${dovecot_instances[@]}"; do
    pid=$(dovecot_pid "$dir" "$inst")
    if pid_is_ours "$pid" "$dir/dovecot/$inst/dovecot.conf"; then pids+=("$pid"); fi
  done
  # shellcheck disable=SC2207
  pids+=($(pgrep -f "^dovecot-$(dovecot_instance_name "$dir" "[a-z]+")/" || true))
  pid=$(smtp_pid "$dir")
  if pid_is_ours "$pid" "$dir/smtp/smtp.pid"; then pids+=("$pid"); fi
  pid=$(slapd_pid "$dir")
  if pid_is_ours "$pid" "$dir/ldap/slapd.conf"; then pids+=("$pid"); fi
  pid=$(ews_pid "$dir")
  if pid_is_ours "$pid" "$dir/ews/ews.pid"; then pids+=("$pid"); fi
  pid=$(radicale_pid "$dir")
  if pid_is_ours "$pid" "$dir/radicale/config"; then pids+=("$pid"); fi
  [ ${#pids[@]} -gt 0 ] || return 0
  kill -TERM "${pids[@]}" 2>/dev/null || true
  for i in $(seq 50); do
    any_alive "${pids[@]}" || break
    sleep 0.1
  done
  any_alive "${pids[@]}" && kill -KILL "${pids[@]}" 2>/dev/null
  for i in $(seq 20); do
    any_alive "${pids[@]}" || break
    sleep 0.1
  done
  rm -f "$dir"/dovecot/*/run/master.pid "$dir/smtp/smtp.pid" "$dir/ldap/slapd.pid" "$dir/ews/ews.pid" "$dir/radicale/radicale.pid"
}
