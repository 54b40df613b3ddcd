# shellcheck shell=bash
# Who the local servers run as (sourced by the stack's scripts, not run).
#
# Started by root, the IM server and the platform service run as the server
# account (ejabberd). It owns only the folders they write: the IM server's
# database, log and upload folders and the platform service's folder. The rest
# of the state folder stays root's: the settings root reads back, the keys,
# the modules the server loads. Root never creates, writes or changes
# ownership inside a folder the account owns (a link planted there would lead
# it to any file); it acts there as the account. Started by an ordinary user,
# everything runs as that user and nothing changes hands.

velmo_server_account=ejabberd

# The command prefix that runs a program as the server account: it replaces
# itself by the program (setsid-friendly, no process stays behind as root).
# Empty for an ordinary user.
as_server=()
if [ "$(id -u)" -eq 0 ]; then
  as_server=(setpriv --reuid="$velmo_server_account" --regid="$velmo_server_account" --init-groups --)
fi

server_account_used() { [ "${#as_server[@]}" -gt 0 ]; }

# Root keeps its stack only in a folder of its own: in someone else's folder
# that someone could swap any file root writes or reads back. (A state folder
# the server account owns is refused by the same rule.)
#   require_own_state_folder DIR
require_own_state_folder() {
  server_account_used || return 0
  [ "$(stat -c %u "$1")" = 0 ] ||
    { echo "$1 belongs to $(stat -c %U "$1"), not root: remove it or use another VELMO_STATE_DIR" >&2; return 1; }
}

# Creates each FOLDER when missing and gives it (the folder itself, never
# what is in it, never through a link) to the server account.
#   give_to_server_account FOLDER...
give_to_server_account() {
  local folder
  for folder; do
    mkdir -p "$folder"
    if server_account_used; then chown -h "$velmo_server_account:" "$folder"; fi
  done
}

# Lets the server account read each of root's FILEs (group the account's,
# mode 640); the account still cannot change them.
#   share_with_server_account FILE...
share_with_server_account() {
  server_account_used || return 0
  chown -h "root:$velmo_server_account" "$@"
  chmod 640 "$@"
}
