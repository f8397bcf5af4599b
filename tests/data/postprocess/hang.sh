#!/bin/sh
# Starts a child that never ends, records both process ids, then waits.
sleep 1000 &
echo "$! $$" > "$1.pids"
wait
