#!/usr/bin/env bash
# The bash completion script as bash runs it: commands, their words, options,
# and the names of a supplies file. Usage: completion_test.sh SCRIPT
set -u
source /usr/share/bash-completion/bash_completion
source "$1"
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
printf '[bench1]\nresource = "ASRL3::INSTR"\n\n["bench 2"]\nsimulate = true\n' >"$dir/supplies.toml"
export PELKOR_SUPPLIES=$dir/supplies.toml

passed=0 failed=0
expect() { # expect "WANTED" WORD...
    local wanted=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMP_LINE="$*"
    COMP_POINT=${#COMP_LINE}
    COMPREPLY=()
    _pelkor
    if [[ "${COMPREPLY[*]}" == "$wanted" ]]; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: '$*' gave '${COMPREPLY[*]}', not '$wanted'"
    fi
}

expect "measure" pelkor me
expect "log list" pelkor --simulate l
expect "voltage current ovp" pelkor -r ASRL3::INSTR set ""
expect "on off" pelkor --simulate output ""
expect "--identify" pelkor list --id
expect "--step" pelkor --simulate log --st
expect "--ha-discovery" pelkor --simulate mqtt --ha
expect "--supply --simulate" pelkor --s
expect "bench1 bench 2" pelkor -s ""
echo "$passed passed, $failed failed"
((failed == 0))
