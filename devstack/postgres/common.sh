# Shared by start and stop; expects $dir and $data to be set and die() defined.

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
  chmod 700 "$dir"
  [ "$(id -u)" -eq 0 ] || return 0
  pg_user=${VELMO_PG_USER:-postgres}
  id "$pg_user" >/dev/null 2>&1 || die "user $pg_user does not exist (set VELMO_PG_USER)"
  run_as="runuser -u $pg_user --"
  chown "$pg_user" "$dir"
  [ ! -d "$data" ] || chown -R "$pg_user" "$data"
  $run_as test -w "$dir" ||
    die "$pg_user cannot reach $dir; make its parent folders searchable (chmod o+x)"
  # The cluster user cannot always enter the caller's working folder.
  cd "$dir"
}

is_running() {
  [ -s "$data/postmaster.pid" ] && $run_as "$bindir/pg_ctl" -D "$data" status >/dev/null 2>&1
}
