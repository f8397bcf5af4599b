#!/bin/sh
# Appends a marker line to the G-code; records how many arguments it got.
printf '; processed by %s\n' "${1##*/}" >> "$1"
printf '%s\n' "$#" > "$1.argc"
