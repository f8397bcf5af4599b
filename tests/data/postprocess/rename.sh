#!/bin/sh
# Asks for the output name given as first argument.
printf '%s\n' "$1" > "$2.output_name"
