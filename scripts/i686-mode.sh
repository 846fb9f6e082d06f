# Sourced: how this machine runs 32-bit programs (see wine-env.sh), and the binfmt_misc entry
# that hands i386 programs to the user-mode emulator.
ORVN_BINFMT=/proc/sys/fs/binfmt_misc

# Prints the path of an enabled binfmt_misc entry whose interpreter is qemu-i386; fails if none.
orvn_i686_emulator_entry() {
  [ "$(cat "$ORVN_BINFMT/status" 2>/dev/null)" = enabled ] || return 1
  local entry
  for entry in "$ORVN_BINFMT"/*; do
    case "${entry##*/}" in register|status) continue ;; esac
    if grep -qx enabled "$entry" 2>/dev/null && grep -q '^interpreter .*/qemu-i386' "$entry" 2>/dev/null; then
      echo "$entry"
      return 0
    fi
  done
  return 1
}

# Prints native, emulated or none.
orvn_i686_mode() {
  if ! /usr/lib/wine/wine --version >/dev/null 2>&1; then
    echo none
  elif orvn_i686_emulator_entry >/dev/null; then
    echo emulated
  else
    echo native
  fi
}

# Succeeds for a Windows program built for i686 (its PE header's machine is 0x14c).
orvn_is_i686_program() {
  local header
  header=$(od -An -tu4 -j60 -N4 "$1" 2>/dev/null | tr -d ' ') || return 1
  [ -n "$header" ] && [ "$(od -An -tx2 -j$((header + 4)) -N2 "$1" 2>/dev/null | tr -d ' ')" = 014c ]
}
