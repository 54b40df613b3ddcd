# shellcheck shell=bash
# The clustered local stack (sourced by devstack/stack, not run): one private
# PostgreSQL database, the state folder's own epmd, IM nodes velmo1..N@localhost
# joined into one cluster, and platform service instances 1..M, everything on
# loopback. Expects $here, $repo, $state, $build, $api_bin, die(), our_pid,
# stop_our_process, port_is_free, pick_port, mark_seeded and devstack/accounts.sh.
#
# Files of the state folder:
#   postgres/                the database cluster (devstack/postgres/start)
#   im-database.yml          the IM nodes' database settings (mode 600)
#   im-db.password           the IM nodes' database role's password (mode 600)
#   cluster.ports            epmd and the first distribution port (kept between runs)
#   im-nodeK/                node K: spool, log, ejabberd.yml, ejabberd.env, pid
#   platform-api-K.pid, api-K.port, platform-api/api-K.ini, log/platform-api-K.log
#   stack.layout             NODES=N INSTANCES=M of the last `up`

pg_dir=$state/postgres
im_db_role=velmo_im
im_db_schema=im
epmd_pid_file=$state/epmd.pid

# Lines of stack.layout: how many nodes and instances the last `up` started.
layout_value() {
  [ -r "$state/stack.layout" ] || return 0
  sed -n "s/^$1=//p" "$state/stack.layout" | head -n 1
}

node_env() { # K KEY
  [ -r "$state/im-node$1/ejabberd.env" ] || return 0
  sed -n "s/^$2=//p" "$state/im-node$1/ejabberd.env" | head -n 1
}

node_running() {
  our_pid "$state/im-node$1/ejabberd.pid" "$state/ebin" "$state/im-node$1/db\"" >/dev/null
}

instance_config() { echo "$state/platform-api/api-$1.ini"; }
instance_running() {
  our_pid "$state/platform-api-$1.pid" "--config" "$(instance_config "$1")" >/dev/null
}

# psql as the database's superuser, reading SQL from stdin (passwords never
# appear on a command line).
pg_admin_sql() {
  PGPASSFILE="$pg_dir/.pgpass" psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$(cat "$pg_dir/port")" \
    -U velmo -d velmo "$@"
}

# The IM nodes get a role of their own whose tables live in a schema of their
# own: the platform service's tables (users, ...) share the database.
prepare_im_database() {
  local port password
  port=$(cat "$pg_dir/port")
  (umask 077; [ -s "$state/im-db.password" ] || openssl rand -hex 24 > "$state/im-db.password")
  password=$(cat "$state/im-db.password")
  if ! pg_admin_sql -Atc "SELECT 1 FROM pg_roles WHERE rolname = '$im_db_role'" | grep -q 1; then
    pg_admin_sql <<SQL
CREATE ROLE $im_db_role LOGIN PASSWORD '$password';
CREATE SCHEMA $im_db_schema AUTHORIZATION $im_db_role;
ALTER ROLE $im_db_role SET search_path = $im_db_schema;
SQL
  fi
  if ! pg_admin_sql -Atc "SELECT 1 FROM pg_tables WHERE schemaname = '$im_db_schema' AND tablename = 'users'" |
       grep -q 1; then
    (umask 077; printf '127.0.0.1:%s:velmo:%s:%s\n' "$port" "$im_db_role" "$password" > "$state/im-db.pgpass")
    PGPASSFILE="$state/im-db.pgpass" psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" \
      -U "$im_db_role" -d velmo -1 -f /usr/share/ejabberd/sql/pg.sql >/dev/null 2>"$state/log/im-schema.log" ||
      { rm -f "$state/im-db.pgpass"; die "the IM schema could not be loaded (see $state/log/im-schema.log)"; }
    rm -f "$state/im-db.pgpass"
  fi
  # The port changes between database starts; the settings follow it.
  (umask 077; cat > "$state/im-database.yml" <<YML
sql_type: pgsql
sql_server: "127.0.0.1"
sql_port: $port
sql_database: "velmo"
sql_username: "$im_db_role"
sql_password: "$password"
sql_pool_size: 5
YML
  )
}

start_database() {
  "$here/postgres/start" "$pg_dir" >/dev/null || die "the database did not start"
  prepare_im_database
}

# The epmd port and the first distribution port, kept between runs while
# free; node K listens on the first port + K - 1.
choose_cluster_ports() {
  local nodes=$1 epmd base k free
  epmd=$(sed -n 's/^EPMD_PORT=//p' "$state/cluster.ports" 2>/dev/null || true)
  base=${VELMO_IM_DIST_BASE:-$(sed -n 's/^DIST_BASE=//p' "$state/cluster.ports" 2>/dev/null || true)}
  if [ -z "$epmd" ] || ! { epmd_running || port_is_free "$epmd"; }; then epmd=$(pick_port); fi
  for _ in $(seq 1 50); do
    if [ -n "$base" ]; then
      free=1
      for k in $(seq 1 "$nodes"); do
        node_running "$k" || port_is_free $((base + k - 1)) || free=0
      done
      [ "$free" = 1 ] && break
      [ -n "${VELMO_IM_DIST_BASE:-}" ] && die "distribution ports from $VELMO_IM_DIST_BASE are taken"
    fi
    base=$(pick_port "$epmd")
  done
  printf 'EPMD_PORT=%s\nDIST_BASE=%s\n' "$epmd" "$base" > "$state/cluster.ports"
}

# Runs COMMAND ARGS... with the command line of the state folder's own epmd
# appended (see our_pid): its port, so that no other epmd matches.
with_epmd_identity() {
  local port
  port=$(sed -n 's/^EPMD_PORT=//p' "$state/cluster.ports" 2>/dev/null | head -n 1)
  case "$port" in '' | *[!0-9]*) return 1 ;; esac
  "$@" "epmd" $'\n-address\n127.0.0.1\n-port\n'"$port"$'\n'
}

epmd_running() {
  with_epmd_identity our_pid "$epmd_pid_file" >/dev/null
}

start_epmd() {
  local port deadline=$((SECONDS + 10))
  port=$(sed -n 's/^EPMD_PORT=//p' "$state/cluster.ports")
  epmd_running && return 0
  setsid epmd -address 127.0.0.1 -port "$port" </dev/null >>"$state/log/epmd.log" 2>&1 &
  echo $! > "$epmd_pid_file"
  until ! port_is_free "$port"; do
    epmd_running || die "epmd did not start; log $state/log/epmd.log"
    [ $SECONDS -lt $deadline ] || die "epmd did not listen on $port"
    sleep 0.1
  done
}

# Client and HTTPS ports for every node that is not running, picked here one
# after another so that nodes starting together never pick the same one.
choose_node_ports() { # N -> lines "K C2S HTTP"
  local nodes=$1 k c2s http taken=""
  for k in $(seq 1 "$nodes"); do
    c2s=$(node_env "$k" VELMO_XMPP_PORT)
    http=$(node_env "$k" VELMO_XMPP_HTTP_PORT)
    if ! node_running "$k"; then
      { [ -n "$c2s" ] && port_is_free "$c2s"; } || c2s=$(pick_port $taken)
      taken="$taken $c2s"
      { [ -n "$http" ] && port_is_free "$http"; } || http=$(pick_port $taken)
    fi
    taken="$taken $c2s $http"
    echo "$k $c2s $http"
  done
}

# Every node's client and HTTPS ports, as their last start chose them.
all_node_ports() {
  local k
  for k in $(known_nodes); do
    node_env "$k" VELMO_XMPP_PORT
    node_env "$k" VELMO_XMPP_HTTP_PORT
  done
}

# A port found free can be taken before the node binds it (other programs on
# the machine pick ports too): a node that did not start tries again on new
# ports.
start_node() { # K C2S HTTP DIST EPMD
  local k=$1 c2s=$2 http=$3 attempt
  for attempt in 1 2 3; do
    VELMO_IM_NODE=$k VELMO_IM_DIST_PORT=$4 VELMO_EPMD_PORT=$5 VELMO_IM_SQL_FILE=$state/im-database.yml \
      VELMO_XMPP_PORT=$c2s VELMO_XMPP_HTTP_PORT=$http "$here/ejabberd/start" "$state" && return 0
    [ "$attempt" = 3 ] && break
    echo "IM node velmo$k@localhost did not start (attempt $attempt); trying other ports" >&2
    # shellcheck disable=SC2046 # one port per word
    c2s=$(pick_port $(all_node_ports))
    # shellcheck disable=SC2046
    http=$(pick_port "$c2s" $(all_node_ports))
  done
  return 1
}

# All missing nodes start together: a node that went down after the others
# waits for them to hand it the cluster's tables.
start_nodes() {
  local nodes=$1 base epmd k c2s http pids=() failed=0
  base=$(sed -n 's/^DIST_BASE=//p' "$state/cluster.ports")
  epmd=$(sed -n 's/^EPMD_PORT=//p' "$state/cluster.ports")
  while read -r k c2s http; do
    if node_running "$k"; then
      echo "IM node velmo$k@localhost already running (pid $(cat "$state/im-node$k/ejabberd.pid"))"
      continue
    fi
    start_node "$k" "$c2s" "$http" "$((base + k - 1))" "$epmd" &
    pids+=($!)
  done < <(choose_node_ports "$nodes")
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  [ "$failed" = 0 ] || die "an IM node did not start (logs in $state/im-node*/log)"
  # Tools made for the single server (the seed script) read node 1's settings.
  cp "$state/im-node1/ejabberd.env" "$state/ejabberd.env"
}

choose_instance_port() {
  local k=$1 last taken=$2
  last=$(cat "$state/api-$k.port" 2>/dev/null || true)
  if [ -n "$last" ] && { instance_running "$k" || port_is_free "$last"; }; then echo "$last"
  else pick_port $taken; fi
}

# Instance K talks to the admin API of node K (round robin past the last node).
write_instance_config() { # K PORT NODES
  local node=$(( ($1 - 1) % $3 + 1 ))
  VELMO_API_PORT=$2 VELMO_API_INI=$(instance_config "$1") VELMO_API_DATABASE=$(cat "$pg_dir/database-url") \
    VELMO_API_IM_ADMIN_URL=$(node_env "$node" VELMO_XMPP_API_URL) "${as_server[@]}" "$here/platform-api/seed" "${@:4}"
}

# Fails when the instance exited (its port may have been taken meanwhile).
# Whether it exited is asked of the process started here, not of its command
# line: for a moment after the fork that is still this script's, and an
# instance taken for gone then went on running unrecorded beside the next one.
start_instance() { # K PORT
  local k=$1 port=$2 log=$state/log/platform-api-$1.log deadline=$((SECONDS + ${VELMO_START_TIMEOUT:-60})) pid
  setsid "${as_server[@]}" "$api_bin" --config "$(instance_config "$k")" >>"$log" 2>&1 < /dev/null &
  pid=$!
  echo "$pid" > "$state/platform-api-$k.pid"
  until ! port_is_free "$port"; do
    kill -0 "$pid" 2>/dev/null || { tail -n 5 "$log" >&2; return 1; }
    [ $SECONDS -lt $deadline ] || die "platform service $k did not listen on $port; log: $log"
    sleep 0.1
  done
  echo "platform service $k: https://127.0.0.1:$port (log $log)"
}

start_instances() { # M NODES
  local instances=$1 nodes=$2 k port taken=""
  [ -x "$api_bin" ] || die "$api_bin is not built (cmake --build <dir> --target velmo-platform-api; set VELMO_BUILD_DIR)"
  for k in $(seq 1 "$instances"); do
    port=$(choose_instance_port "$k" "$taken")
    taken="$taken $port"
    echo "$port" > "$state/api-$k.port"
    if [ "$k" = 1 ] && [ ! -s "$state/platform-api/seeded" ]; then
      write_instance_config 1 "$port" "$nodes"
      mark_seeded
    else
      write_instance_config "$k" "$port" "$nodes" --ini-only
    fi
  done
  for k in $(seq 1 "$instances"); do
    if instance_running "$k"; then
      echo "platform service $k already running (pid $(cat "$state/platform-api-$k.pid"))"
    else
      start_instance "$k" "$(cat "$state/api-$k.port")" || {
        echo "platform service $k exited; trying another port" >&2
        # shellcheck disable=SC2046 # one port per word
        port=$(pick_port $(cat "$state"/api-*.port))
        echo "$port" > "$state/api-$k.port"
        write_instance_config "$k" "$port" "$nodes" --ini-only
        start_instance "$k" "$port" || die "platform service $k exited; log: $state/log/platform-api-$k.log"
      }
    fi
  done
}

# The environment file names node 1 and instance 1 where one address is
# expected, and lists them all.
write_cluster_env() { # N M
  local k endpoints="" instances=""
  for k in $(seq 1 "$1"); do endpoints="$endpoints${endpoints:+,}127.0.0.1:$(node_env "$k" VELMO_XMPP_PORT)"; done
  for k in $(seq 1 "$2"); do instances="$instances${instances:+,}https://127.0.0.1:$(cat "$state/api-$k.port")"; done
  sed -e "s|@API_PORT@|$(cat "$state/api-1.port")|g" -e "s|@IM_PORT@|$(node_env 1 VELMO_XMPP_PORT)|g" \
    -e "s|@UPLOAD_PORT@|$(node_env 1 VELMO_XMPP_HTTP_PORT)|g" -e "s|@CA_FILE@|$state/ca/ca.pem|g" \
    -e '/^im\/endpoints=/d' "$here/environments.ini.in" > "$state/environments.ini"
  printf 'im/endpoints=%s\napi/instances=%s\n' "$endpoints" "$instances" >> "$state/environments.ini"
}

cluster_up() { # N M
  mkdir -p "$state/log"
  give_to_server_account "$state/platform-api"
  printf 'NODES=%s\nINSTANCES=%s\n' "$1" "$2" > "$state/stack.layout"
  start_database
  choose_cluster_ports "$1"
  start_epmd
  start_nodes "$1"
  start_instances "$2" "$1"
  write_cluster_env "$1" "$2"
  echo "environment file: $state/environments.ini"
}

# Every node and instance a state folder has, running or not.
known_nodes() {
  local d
  for d in "$state"/im-node*; do [ -d "$d" ] && echo "${d##*/im-node}"; done | sort -n
}
known_instances() {
  local f
  for f in "$state"/api-*.port; do [ -e "$f" ] && { f=${f##*/api-}; echo "${f%.port}"; }; done | sort -n
}

cluster_down() {
  local k
  for k in $(known_instances); do
    if instance_running "$k"; then
      stop_our_process "$state/platform-api-$k.pid" 15 "--config" "$(instance_config "$k")"
      echo "platform service $k stopped"
    fi
  done
  # The first node last: it can then start again on its own.
  for k in $(known_nodes | sort -rn); do
    VELMO_IM_NODE=$k "$here/ejabberd/stop" "$state" || true
  done
  with_epmd_identity stop_our_process "$epmd_pid_file" 5 || rm -f "$epmd_pid_file"
  "$here/postgres/stop" "$pg_dir" || true
}

# Which nodes the running node's cluster has, through its admin API; the
# password goes to curl on stdin.
cluster_members() { # K
  local url
  url=$(node_env "$1" VELMO_XMPP_API_URL)
  printf 'user = "%s:%s"\n' "$(node_env "$1" VELMO_XMPP_ADMIN_JID)" "$(tr -d '\n' < "$state/admin.password")" |
    curl -s --max-time 5 --config - --cacert "$state/ca/ca.pem" -H 'Content-Type: application/json' \
      -d '{}' "$url/list_cluster" 2>/dev/null | tr -d '[]"' || true
}

cluster_status() {
  local k pid
  printf '%-22s %-8s %s\n' WHAT PID WHERE
  # The data folder is the database account's: a file there is only shown
  # as the running server's PID.
  pid=$(our_pid "$pg_dir/data/postmaster.pid" postgres "$pg_dir/data" || true)
  printf '%-22s %-8s %s\n' "database" "${pid:--}" "127.0.0.1:$(cat "$pg_dir/port" 2>/dev/null || echo -)"
  pid=$(with_epmd_identity our_pid "$epmd_pid_file" || echo -)
  printf '%-22s %-8s %s\n' "epmd" "$pid" "127.0.0.1:$(sed -n 's/^EPMD_PORT=//p' "$state/cluster.ports" 2>/dev/null)"
  for k in $(known_nodes); do
    pid=-; node_running "$k" && pid=$(cat "$state/im-node$k/ejabberd.pid")
    printf '%-22s %-8s c2s 127.0.0.1:%s https 127.0.0.1:%s distribution 127.0.0.1:%s%s\n' \
      "velmo$k@localhost" "$pid" "$(node_env "$k" VELMO_XMPP_PORT)" "$(node_env "$k" VELMO_XMPP_HTTP_PORT)" \
      "$(node_env "$k" VELMO_IM_DIST_PORT)" "$([ "$pid" = - ] || echo " cluster: $(cluster_members "$k")")"
  done
  for k in $(known_instances); do
    pid=-; instance_running "$k" && pid=$(cat "$state/platform-api-$k.pid")
    printf '%-22s %-8s https://127.0.0.1:%s\n' "platform service $k" "$pid" "$(cat "$state/api-$k.port")"
  done
}
