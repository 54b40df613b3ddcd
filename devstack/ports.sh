# Port helpers shared by the local servers' scripts (sourced, not run).
#
# Ports are picked below the kernel's ephemeral range: a port found free
# there can be handed to some outgoing connection before the server binds it.

velmo_ephemeral_low="$(awk '{print $1}' /proc/sys/net/ipv4/ip_local_port_range 2>/dev/null || true)"
if [ "${velmo_ephemeral_low:-0}" -gt 12000 ] 2>/dev/null; then
  velmo_port_base=10000 velmo_port_span=$((velmo_ephemeral_low - 10000))
else
  velmo_port_base=20000 velmo_port_span=40000
fi

# Whether nothing accepts connections or listens on 127.0.0.1:PORT.
port_is_free() {
  ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null &&
    [ -z "$(ss -Htln "sport = :$1" 2>/dev/null)" ]
}

# Prints a free port other than the ports given as arguments; fails when
# none was found.
pick_port() {
  local p taken="$*"
  for _ in $(seq 1 200); do
    p=$((velmo_port_base + (RANDOM * 32768 + RANDOM) % velmo_port_span))
    case " $taken " in *" $p "*) continue ;; esac
    if port_is_free "$p"; then echo "$p"; return 0; fi
  done
  echo "no free port found" >&2
  return 1
}
