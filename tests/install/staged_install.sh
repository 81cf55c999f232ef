#!/usr/bin/env bash
# Installs the build into a staging folder (DESTDIR), builds the measurement
# example outside the tree against the staged package with pkg-config and with
# find_package(Pelkor), and runs both against the staged emulator over TCP.
#   staged_install.sh BUILD_DIR SOURCE_DIR WORK_DIR PREFIX LIBDIR
set -euo pipefail
build=$1 src=$2 work=$3 prefix=$4 libdir=$5
stage=$work/stage
root=$stage$prefix
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
DESTDIR=$stage cmake --install "$build" >"$work/install.log"

for header in Pelkor.h visatype.h pelkor_version.h; do
  [[ -f $root/include/pelkor/$header ]] || fail "include/pelkor/$header is not installed"
done
# A bare visa.h in the include folder would collide with a real VISA's.
[[ ! -e $root/include/visa.h && ! -e $root/include/visatype.h ]] || fail "a bare VISA header is installed"
soname=$(objdump -p "$root/$libdir/libpelkor.so" | awk '/SONAME/ {print $2}')
[[ $soname == libpelkor.so.* ]] || fail "libpelkor.so has soname '$soname'"

# The panel file is found from the installed program, in share/pelkor.
if [[ -x $root/bin/Pelkor_GUI ]]; then
  panel=$("$root/bin/Pelkor_GUI" --help | sed -n 's/^Panel file: //p')
  [[ $(realpath -m "$panel") == $(realpath "$root/share/pelkor/Pelkor_GUI.uir") ]] ||
    fail "the installed Pelkor_GUI loads '$panel'"
fi

# pkg-config: the staged .pc, its paths moved into the stage by the sysroot.
flags=$(PKG_CONFIG_PATH=$root/$libdir/pkgconfig PKG_CONFIG_SYSROOT_DIR=$stage pkg-config --cflags --libs pelkor)
cc -Wall -Wextra -Werror "$src/examples/pelkor_measure.c" $flags -o "$work/measure_pkgconfig"

# CMake: find_package(Pelkor) from the stage only.
mkdir -p "$work/consumer"
cat >"$work/consumer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(consumer C)
find_package(Pelkor 4 REQUIRED)
add_executable(measure_cmake "$src/examples/pelkor_measure.c")
target_link_libraries(measure_cmake PRIVATE Pelkor::pelkor)
CMAKE
cmake -S "$work/consumer" -B "$work/consumer/build" -G Ninja -DCMAKE_PREFIX_PATH="$root" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -Werror" >"$work/consumer.log"
grep -q "^Pelkor_DIR:PATH=$root/" "$work/consumer/build/CMakeCache.txt" || fail "find_package found Pelkor outside the stage"
cmake --build "$work/consumer/build" >>"$work/consumer.log"

# The staged emulator plays the supply; 6 V on its 10 ohm load is 0.6 A.
"$root/bin/pelkor-emulator" --tcp 0 >"$work/emulator.out" &
emulator=$!
trap 'kill $emulator 2>/dev/null; wait $emulator 2>/dev/null || true' EXIT
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^serving tcp 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/emulator.out")
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || fail "the staged emulator did not start: $(cat "$work/emulator.out")"

for program in "$work/measure_pkgconfig" "$work/consumer/build/measure_cmake"; do
  output=$(LD_LIBRARY_PATH=$root/$libdir "$program" "TCPIP::127.0.0.1::$port::SOCKET" 6 1) ||
    fail "$program: $output"
  grep -q "^Voltage:  6.000 V$" <<<"$output" || fail "$program printed: $output"
  grep -q "^Current:  0.600 A$" <<<"$output" || fail "$program printed: $output"
  # the whole list first: grep -q would close the pipe early, and pipefail would count ldd's broken pipe
  libraries=$(LD_LIBRARY_PATH=$root/$libdir ldd "$program")
  grep -q "$root/$libdir/libpelkor.so" <<<"$libraries" || fail "$program did not load the staged libpelkor"
done
# The installed example finds the staged library by itself.
"$root/bin/pelkor_measure" --simulate >/dev/null || fail "the installed pelkor_measure does not run"
# The command-line tool finds the staged library by itself; the Python package
# records where the library goes and, pointed at the staged one, reaches the supply.
resource="TCPIP::127.0.0.1::$port::SOCKET"
output=$("$root/bin/pelkor" -r "$resource" measure voltage --json) || fail "the installed pelkor: $output"
[[ $output == '{"voltage":'* ]] || fail "the installed pelkor printed: $output"
package=$root/lib/python3/dist-packages
grep -qx "LIBDIR = \"$prefix/$libdir\"" "$package/pelkor/_install_paths.py" ||
  fail "the Python package does not look for the library in $prefix/$libdir"
output=$(PYTHONPATH=$package PELKOR_LIBRARY=$root/$libdir/libpelkor.so python3 -c '
import sys, pelkor
with pelkor.PowerSupply(sys.argv[1]) as psu:
    print(psu.model)' "$resource") || fail "the installed Python package: $output"
[[ $output == ZMA12-100 ]] || fail "the installed Python package printed: $output"
echo "staged install in $stage: headers, pkg-config and CMake builds, emulator run, pelkor, Python package: passed"
