#!/bin/bash
# How long closing the signature cache keeps the program, before and after,
# side by side in one run: a cache of ROWS entries that no run has used for
# more than a year (a program started again after long), opened by each
# build's velmora-bench and closed AFTER_MS milliseconds later, while its
# tidying is at work.
#
#   bench/close.sh BEFORE_BUILD AFTER_BUILD [ROWS] [AFTER_MS] [ROUNDS]
#
# Needs the sqlite3 command line shell.
set -euo pipefail
rows=${3:-100000}
after=${4:-500}
rounds=${5:-3}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

"$2/bench/velmora-make-corpus" "$dir/photos" 8 --size 640x480 > /dev/null
sleep 4  # the cache stores no file changed less than three seconds before
"$2/bench/velmora-bench" scan --cache "$dir/stale.sqlite" "$dir/photos" > /dev/null 2>&1
sqlite3 "$dir/stale.sqlite" "
  WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < $rows / 8)
  INSERT INTO signatures SELECT path || CAST(k.i AS BLOB), n, f, version, device, inode + k.i,
    size, mtime_ns, ctime_ns, used - 400, samples FROM signatures, k;
  PRAGMA wal_checkpoint(TRUNCATE);" > /dev/null
echo "stale cache: $(sqlite3 "$dir/stale.sqlite" 'SELECT count(*) FROM signatures') entries," \
  "$(du -m "$dir/stale.sqlite" | cut -f1) MB; closed ${after} ms after opening"
for round in $(seq "$rounds"); do
  for build in "$1" "$2"; do
    cp "$dir/stale.sqlite" "$dir/cache.sqlite"
    echo "$round $build: $("$build/bench/velmora-bench" close --after "$after" "$dir/cache.sqlite")"
    rm -f "$dir/cache.sqlite"*
  done
done
