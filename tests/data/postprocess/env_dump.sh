#!/bin/sh
# Writes the environment it sees beside the G-code.
env > "$1.env"
