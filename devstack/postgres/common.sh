# Shared by start and stop; expects $dir and $data (start: $log too) to be set and die() defined.

find_bindir() {
  bindir=${VELMO_PG_BINDIR:-}
  if [ -z "$bindir" ]; then
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1 || true)
  fi
  if [ -z "$bindir" ] && command -v initdb >/dev/null; then
    bindir=$(dirname "$(command -v initdb)")
  fi
  [ -n "$bindir" ] && [ -x "$bindir/initdb" ] && [ -x "$bindir/pg_ctl" ] ||
    die "PostgreSQL server programs (initdb, pg_ctl) not found; install postgresql (scripts/bootstrap) or set VELMO_PG_BINDIR"
}

# As root everything touching the cluster runs as the unprivileged owner.
cluster_user_setup() {
  run_as=""
  pg_user=""
  pg_group=""
  if [ "$(id -u)" -ne 0 ]; then
    chmod 700 "$dir"
    return 0
  fi
  pg_user=${VELMO_PG_USER:-postgres}
  id "$pg_user" >/dev/null 2>&1 || die "user $pg_user does not exist (set VELMO_PG_USER)"
  pg_group=$(id -gn "$pg_user")
  run_as="runuser -u $pg_user --"
  # The cluster user cannot always enter the caller's working folder.
  cd "$dir"
}

# As root the cluster user gets the data folder and the server's log, each
# the entry itself (never through a link, never what initdb made inside);
# DIR and root's files in it stay root's. A folder the cluster user owns may
# hold its links where root writes: refused. Root never writes inside the
# data folder.
give_cluster_user_its_files() {
  [ -n "$run_as" ] || return 0
  [ "$(stat -c %u "$dir")" = 0 ] ||
    die "$dir belongs to $(stat -c %U "$dir"), not root: remove it or use another folder"
  chown -h "root:$pg_group" "$dir"
  chmod 750 "$dir"
  $run_as test -x "$dir" ||
    die "$pg_user cannot reach $dir; make its parent folders searchable (chmod o+x)"
  [ -e "$data" ] || mkdir -m 700 "$data"
  [ -e "$log" ] || install -m 600 /dev/null "$log"
  chown -h "$pg_user:$pg_group" "$data" "$log"
}

is_running() {
  [ -s "$data/postmaster.pid" ] && $run_as "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1
}
