# What the test command leaves in the temporary folder and in /dev/shm: the names our programs,
# tests and scripts give their files, folders and blocks. Sourced by scripts/test.
#   leftovers_list: one path a line, sorted.
#   leftovers_since FILE: the paths listed now that FILE (an earlier list) did not hold.
leftovers_list() {
  local folder
  for folder in "${TMPDIR:-/tmp}" /dev/shm; do
    [ -d "$folder" ] || continue
    find "$folder" -mindepth 1 -maxdepth 1 \( -name 'wrenpost-*' -o -name 'tremlark-*' -o -name 'tremwin-*' \
      -o -name '0E176120-2693-5757-CF1B-71625D967107' -o -name '4A1D27EA-E2E1-9A02-E296-BEF120CBD0B1' \) \
      -print 2>/dev/null
  done | sort
}
leftovers_since() { comm -13 "$1" <(leftovers_list); }
