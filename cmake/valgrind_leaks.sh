#!/bin/sh
# Runs a test program under valgrind's leak check: valgrind [options] program [arguments].
# Valgrind 3.19 offers RDTSCP through its emulated CPUID even on hosts that lack the instruction,
# then refuses to run it; a library that times itself while loading (libhwy, which FFmpeg pulls
# in) dies before main. Such a run checked nothing, so it reports a skip (77), not a result.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
"$@" >"$log" 2>&1
status=$?
cat "$log"
if [ "$status" -ne 0 ] && grep -q "Illegal opcode" "$log" && ! grep -q "Running main()" "$log"; then
  echo "valgrind cannot run this program on this processor: leak check skipped"
  exit 77
fi
exit "$status"
