#!/bin/sh
# Ends itself with SIGKILL.
kill -9 $$
