#!/bin/sh
# Runs a command as one stage of a make target and says how long it took,
# whether it passed or not. Usage: scripts/stage.sh NAME COMMAND [ARG...]
name=$1
shift
start=$(date +%s)
"$@"
status=$?
echo "stage $name: $(( $(date +%s) - start )) s, exit $status"
exit $status
