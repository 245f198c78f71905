"""Under a real address-space limit, the C++ memory that sort, sort/stable, sort/compare, unique,
union and make map! take beside their series (keys, scratch, copies, member sets) is refused: the
call raises the catchable no-memory error, the block stays whole and the script goes on, as it does
when a series is refused. The script sizes its block from its own VmSize so that the block fits
with a margin far below what each call asks for."""
import os
import resource
import sys

from support.driver import check, finish, script

LIMIT_KB = 2_000_000
MARGIN_KB = 48 << 10

# The block takes what the limit leaves but the margin (16 bytes a cell, an even count for make map!).
SCRIPT = f"""
vm: does [parse read %/proc/self/status [thru "VmSize:" any [" " | tab] copy k to " " to end] to integer! k]
n: {LIMIT_KB} - vm - {MARGIN_KB} * 32 * 2
b: append/dup make block! n 7 n
r: try [CALL]
print either error? r [r/id] ["no error"]
print [n = length? b  b/1 last b]
print "after"
"""

CALLS = ["sort b", "sort/stable b", "sort/compare b func [x y] [x < y]", "unique b", "union b b", "make map! b"]

if "ASAN_OPTIONS" in os.environ:
    print("skipped: the sanitizer's shadow memory needs far more address space")
    sys.exit(0)


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (LIMIT_KB << 10, LIMIT_KB << 10))


for call in CALLS:
    r = script(SCRIPT.replace("CALL", call), text=True, preexec_fn=limit, timeout=300)
    check(call, r.returncode == 0 and r.stdout == "no-memory\ntrue 7 7\nafter\n",
          f"status {r.returncode}, stdout {r.stdout!r}, stderr {r.stderr[-300:]!r}")

finish()
