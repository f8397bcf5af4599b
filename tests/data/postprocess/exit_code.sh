#!/bin/sh
# Exits with the status given as first argument, saying nothing.
exit "$1"
