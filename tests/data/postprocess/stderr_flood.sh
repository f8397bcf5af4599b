#!/bin/sh
# Writes far more to standard error than a pipe holds, without a final line
# feed, then fails.
i=0
while [ $i -lt 3000 ]; do
  echo "line $i of a long report that fills the pipe" >&2
  i=$((i + 1))
done
printf 'last words' >&2
exit 1
