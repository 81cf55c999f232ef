#!/usr/bin/env bash
# What the shipped programs load: the headless ones (driver, pelkor, the
# emulator, the examples) no Qt library at all, even through another library
# (ldd), so a bench host runs them without Qt; the front panel no Qt Test and
# none of the test hooks' code.
#   product_links.sh GUI_PROGRAM|- HEADLESS_FILE...
set -euo pipefail
gui=$1
shift
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for file in "$@"; do
  # the whole list first: grep -q would close the pipe early
  libraries=$(ldd "$file")
  ! grep -i 'libQt' <<<"$libraries" || fail "$file loads Qt"
done

if [[ $gui != - ]]; then
  needed=$(readelf -d "$gui" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  grep -q '^libQt6Widgets' <<<"$needed" || fail "$gui: no libQt6Widgets among NEEDED, the check reads the wrong thing"
  ! grep '^libQt6Test' <<<"$needed" || fail "$gui needs Qt Test"
  libraries=$(ldd "$gui")
  ! grep 'libQt6Test' <<<"$libraries" || fail "$gui loads Qt Test through another library"
  symbols=$(nm -C "$gui")
  ! grep -E ' uitest::(commit|typeKeys|answerConfirm)\(' <<<"$symbols" || fail "$gui carries the test hooks"
fi
echo "product links: no Qt in the $# headless files; no Qt Test or test hooks in the front panel ($gui): passed"
