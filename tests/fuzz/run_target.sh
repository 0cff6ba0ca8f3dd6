#!/bin/sh
# One fuzz target's run for make fuzz: its working corpus is topped up from
# the generated seeds and the seed-* files kept in tests/fuzz/corpus/<target>,
# libFuzzer runs for the given seconds, and the crash-* inputs kept there are
# replayed. The full output goes to <fuzz dir>/logs/<target>.log, a short
# summary to <target>.summary; the exit status says whether anything failed.
#   run_target.sh <target> <fuzz dir> <seconds>
set -u
t=$1 dir=$2 seconds=$3
f=$dir/bin/fuzz_$t
kept=tests/fuzz/corpus/$t
log=$dir/logs/$t.log
summary=$dir/logs/$t.summary
mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t" "$dir/logs"
for d in "$dir/seeds/$t" "$kept"; do
  [ -d "$d" ] && find "$d" -maxdepth 1 -type f ! -name 'crash-*' -exec cp -n {} "$dir/corpus/$t/" \;
done
status=0
UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$f" -max_total_time="$seconds" -rss_limit_mb=4096 -timeout=60 \
  -print_final_stats=1 $(cat "tests/fuzz/$t.options" 2>/dev/null) -artifact_prefix="$dir/artifacts/$t/" \
  "$dir/corpus/$t" >"$log" 2>&1 || status=1
{
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  time=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  if [ -n "$runs" ] && [ -n "$time" ] && [ "$time" -gt 0 ]; then
    echo "== $t: $runs runs in $time s, $((runs / time)) exec/s"
  else
    echo "== $t: no final statistics"
  fi
  [ $status = 0 ] || tail -n 60 "$log"
  for c in $(find "$kept" -maxdepth 1 -type f -name 'crash-*' 2>/dev/null); do
    if UBSAN_OPTIONS=halt_on_error=1 "$f" "$c" >/dev/null 2>&1; then echo "   fixed: $c"
    else echo "   still faults: $c"; status=1; fi
  done
} >"$summary"
exit $status
