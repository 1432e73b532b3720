#!/usr/bin/env bash
# estampo-db under an address-space limit (ulimit -v), on a real file: at every limit each
# command (a sorted SELECT through the SQL shell, the table list, which opens every table, and the
# check, which scans them) either gives its right answer or ends with exit code 1 and a message
# that does not take the shortage for damage; never a signal, an abort or another exit code. The lowest limits must make it fail and the
# highest must let every command through, so that the limits really bite.
#   memory_limit_test.sh ESTAMPO_DB WORK_DIR SANITIZED
# A sanitized build reserves terabytes of address space for its shadow memory and cannot even
# start under such a limit, so there the test is skipped (exit code 77): it runs in builds made
# without ESTAMPO_SANITIZE (build/release).
set -u
tool=$1
work=$2/memory_limit
sanitized=$3
if [ "$sanitized" = ON ]; then
  echo "skipped: the sanitizers' shadow memory cannot start under an address-space limit"
  exit 77
fi
rm -rf "$work"
mkdir -p "$work"
db=$work/limit.abs

rows=3000
{
  echo "CREATE TABLE t (id INTEGER, name VARCHAR(40), qty INTEGER, note MEMO);"
  echo "CREATE INDEX t_name ON t (name);"
  echo "START TRANSACTION;"
  for ((i = 1; i <= rows; i++)); do
    note="note $i"
    ((i % 100 == 0)) && note=$(printf 'x%.0s' {1..6000})
    echo "INSERT INTO t VALUES ($i, 'name $((i * 7919 % rows))', $((i * 3)), '$note');"
  done
  echo "COMMIT;"
} >"$work/fill.sql"
if ! "$tool" sql "$db" --single-user <"$work/fill.sql" >"$work/fill.out" 2>&1 ||
  grep -q error "$work/fill.out"; then
  echo "FAIL: could not fill the database"
  head -5 "$work/fill.out"
  exit 1
fi

# The rows as put in, worked out here; the sorted rows and the table list as the tool gives them
# without a limit.
sum=$((3 * rows * (rows + 1) / 2))
count=$("$tool" sql "$db" --json -c "SELECT COUNT(*) AS n, SUM(qty) AS s FROM t")
if [ "$count" != "{\"columns\": [\"n\", \"s\"], \"rows\": [[$rows, $sum]]}" ]; then
  echo "FAIL: the rows read back are not those put in: $count"
  exit 1
fi
sorted_sql="SELECT id, name, qty, note FROM t ORDER BY name, id"
select_answer=$("$tool" sql "$db" --json -c "$sorted_sql")
tables_answer=$'t\t'"$rows"$'\tid aftInteger, name aftString(40), qty aftInteger, note aftMemo'

# One command under a limit: "ok", "error: MESSAGE", or FAIL for anything else.
failures=0
errors=0
run() {
  local kb=$1 name=$2 answer=$3
  shift 3
  (
    ulimit -v "$kb"
    exec "$@"
  ) >"$work/out" 2>"$work/err"
  local code=$?
  local out err
  out=$(cat "$work/out")
  err=$(cat "$work/err")
  if [ $code -eq 0 ] && [ "$out" = "$answer" ]; then
    result=ok
  elif grep -qi "corrupt\|damage\|repair" "$work/out" "$work/err"; then
    result="FAIL (a shortage of memory taken for damage): $(echo "$out$err" | head -3)"
    failures=$((failures + 1))
  elif [ $code -eq 1 ] && [ -n "$out$err" ] && ! grep -qi "sanitizer\|terminate\|abort" "$work/err"; then
    result="error: $(echo "$out$err" | head -1)"
    errors=$((errors + 1))
  else
    result="FAIL (exit code $code): $(echo "$out$err" | head -3)"
    failures=$((failures + 1))
  fi
  printf '%8s KB  %-7s %s\n' "$kb" "$name" "$result"
}

# The limits start from the least the tool needs to start at all (to print its usage), which
# depends on the build, and go up from there. Below it the program never reaches its own code:
# the loader cannot map the libraries, or the C++ run time cannot set up its exception handling.
base=0
for ((mb = 4; mb <= 1024; mb++)); do
  (
    ulimit -v $((mb * 1024))
    exec "$tool"
  ) >/dev/null 2>&1
  if [ $? -eq 2 ]; then
    base=$mb
    break
  fi
done 2>/dev/null
if [ $base -eq 0 ]; then
  echo "FAIL: the tool does not start under 1 GB"
  exit 1
fi
echo "the tool starts with $base MB of address space"

last_ok=1
for extra in 0 1 2 3 4 6 8 16 64 256; do
  kb=$(((base + extra) * 1024))
  before=$failures$errors
  run $kb select "$select_answer" "$tool" sql "$db" --json -c "$sorted_sql"
  run $kb tables "$tables_answer" "$tool" tables "$db"
  run $kb check ok "$tool" check "$db"
  [ "$before" = "$failures$errors" ] && last_ok=1 || last_ok=0
done

if [ $failures -ne 0 ]; then
  echo "FAIL: $failures runs crashed or gave a wrong answer"
  exit 1
fi
if [ $errors -eq 0 ]; then
  echo "FAIL: no limit made the tool fail; the limits do not bite"
  exit 1
fi
if [ $last_ok -ne 1 ]; then
  echo "FAIL: the highest limit does not let every command through"
  exit 1
fi
echo "ok: $errors runs ended with a clear error, the others answered right"
