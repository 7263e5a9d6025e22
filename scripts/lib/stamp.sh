# Sourced by scripts/run: a slow check run again only when what it checks changed.

# stamp_run STAMP FILE... -- COMMAND...: runs the command unless STAMP holds the hash of the files'
# contents as they were after the command's last success; on success the stamp is written again.
stamp_run() {
  local stamp=$1 files=() key
  shift
  while [ "$1" != -- ]; do files+=("$1"); shift; done
  shift
  key=$(stamp_key "${files[@]}")
  [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$key" ] && return 0
  "$@" || return
  mkdir -p "$(dirname "$stamp")"
  # The files again: the command may have changed them (the package database after an install).
  stamp_key "${files[@]}" > "$stamp"
}

# A file that is missing counts as empty.
stamp_key() {
  { cat -- "$@" 2> /dev/null || true; } | sha256sum
}
