#!/bin/sh
# Reports on standard error, then fails.
echo "first problem" >&2
echo "second problem" >&2
exit 2
