#!/bin/sh
# Saves the G-code under another name instead of changing it in place.
mv "$1" "$1.moved"
