"""The printed output of the tracing tools run by zem-run: the debugger driven through standard
input (its `ask`), the profiler's report with a clock that ticks one second per reading, and
parse-trace."""
import os
import tempfile

from support.driver import check, failures, finish, zem


def run(tmp, name, text, stdin=""):
    path = os.path.join(tmp, name)
    with open(path, "w") as f:
        f.write("Zem []\n" + text)
    return zem([path], input=stdin, text=True, timeout=120, cwd=tmp)


def expect(name, r, want, status=0):
    check(name, r.returncode == status, f"status {r.returncode}, stderr {r.stderr!r}")
    if r.stdout != want:
        got, exp = r.stdout.split("\n"), want.split("\n")
        line = next((i for i, (a, b) in enumerate(zip(got, exp)) if a != b), min(len(got), len(exp)))
        failures.append(f"{name}: output differs at line {line + 1}\n--- got\n{r.stdout}--- want\n{want}")


DEBUGGED = "x: 1 y: 2\nf: func [n] [x: n * 2 x + 1]\n"
F_STACK = "Stack: func [n][x: n * 2 x + 1]\n"

with tempfile.TemporaryDirectory() as tmp:
    # Stepping, watching, the stack, a value, an unknown command, a line that does not load, and
    # continue: the script goes on to its end.
    r = run(tmp, "debug.zem", DEBUGGED + 'debug [f 5]\nprint ["done" x]\n',
            "n\nw x y\n-w x\n-w z\nn\ns\n:x\nbogus\n[\n:1\nc\n")
    expect("debugger session", r, "".join([
        "-----> EVAL f\n", "Input: f 5\n", "\n", "-empty stack-\n",
        "debug> -----> OPEN f (function!)\n", "Input: f 5\n", "\n", F_STACK, "\n",
        "debug> debug> debug> debug> -----> EVAL 5\n", "Input: 5\n", "Watch: y: 2\n", "\n", F_STACK, "\n",
        "debug> \n", F_STACK, "\n",
        "debug> == 1\n",
        "debug> Unknown command!\n",
        "debug> *** Syntax Error: (line 1) missing ] at [\n",
        "*** Where: transcode\n", "*** Near : [out: transcode source]\n",
        "debug> *** Script Error: frame-value does not allow integer! for its ref argument\n",
        "*** Where: frame-value\n", "*** Near : [mold frame-value first load/all next li\n",
        "debug> done 10\n",
    ]))

    # quit: the halt ends the script quietly at top level, and as "(halted)" inside do-file
    r = run(tmp, "quit.zem", DEBUGGED + 'debug [f 5]\nprint "not reached"\n', "q\n")
    expect("quit at top level", r, "-----> EVAL f\nInput: f 5\n\n-empty stack-\ndebug> ")
    with open(os.path.join(tmp, "inner.zem"), "w") as f:
        f.write("Zem []\ndebug [f 5]\nprint \"not reached\"\n")
    r = run(tmp, "outer.zem", DEBUGGED + 'do %inner.zem\n'
            'print ["after" mold body-of system/tools/options/debug]\n', "q\n")
    expect("quit inside do-file", r, "-----> EVAL f\nInput: f 5\n\n-empty stack-\ndebug> (halted)\n"
           "after [active?: false show-stack?: true show-parents?: false show-locals?: false "
           "stack-indent?: false]\n")

    # Without ask: the steps, no prompt; an error stops at an ERROR step even when inactive, and
    # the options come back after the error and after a halt
    r = run(tmp, "noask.zem", 'unset \'ask\n'
            'debug [1]\n'
            'system/tools/options/debug/show-stack?: false\n'
            'e: try [debug/later [2 1 / 0]]\n'
            'print [e/id mold body-of system/tools/options/debug]\n')
    expect("no ask", r, "".join([
        "-----> EVAL 1\n", "Input: 1\n", "\n", "-empty stack-\n",
        "-----> PUSH 1\n", "Input: 1\n", "\n", "Stack: 1\n", "\n",
        "-----> ERROR make error! [code: 402 type: 'math id: 'zero-divide arg1: \n",
        "Input: 1 / 0\n",
        "zero-divide [active?: false show-stack?: false show-parents?: false show-locals?: false "
        "stack-indent?: false]\n",
    ]))
    r = run(tmp, "restore.zem", 'system/tools/options/debug/show-stack?: false\n'
            'catch/name [debug [1]] \'console\n'
            'print mold body-of system/tools/options/debug\n', "+s\nq\n")
    check("options after a halt", r.stdout.endswith(
        "[active?: false show-stack?: false show-parents?: false show-locals?: false "
        "stack-indent?: false]\n"), r.stdout)

    # With a console: the lines typed at the prompt leave its history when the run ends, and the
    # widths come from its size
    r = run(tmp, "console.zem", 'system/console: make object! [history: copy ["old"] size: 100x40]\n'
            'ask: func [q] [prin q insert system/console/history "n" "n"]\n'
            'system/tools/options/debug/show-stack?: false\n'
            'debug [1]\n'
            'print [mold system/console/history system/tools/calc-max 10]\n')
    expect("console history", r, "-----> EVAL 1\nInput: 1\ndebug> -----> PUSH 1\nInput: 1\n"
           "debug> [\"old\"] 90\n")

    # @stop and @go switch the steps on and off
    r = run(tmp, "later.zem", 'system/tools/options/debug/show-stack?: false\n'
            'unset \'ask\n'
            'debug/later [1 @stop 2 @go 3]\n')
    expect("@stop and @go", r, "-----> EVAL @stop\nInput: @stop\n"
           "-----> PUSH @stop\nInput: @stop\n-----> EVAL 2\nInput: 2\n"
           "-----> PUSH 2\nInput: 2\n")

    # Inside a call: watched words and :word read the function's own words (a global of the same
    # name aside), and at the call's step its locals are read before its body runs
    r = run(tmp, "frame.zem", 'system/tools/options/debug/show-stack?: false\n'
            'n: "global"\ng: func [n /local k] [k: n + 1 k]\ndebug [g 5]\n', "w n k\n\n\n\n\n+l\np\n\n:n\n:k\nc\n")
    watch_global = 'Watch: n: "global"\nWatch: k: unset\n'
    expect("frame values", r, "".join([
        "-----> EVAL g\nInput: g 5\ndebug> ",
        "debug> -----> OPEN g (function!)\nInput: g 5\n", watch_global,
        "debug> -----> EVAL 5\nInput: 5\n", watch_global,
        "debug> -----> PUSH 5\nInput: g 5\n", watch_global,
        "debug> -----> CALL g (function!)\nInput: g 5\n", watch_global,
        "debug> debug> Call: g\n  > n         : 5\n  > local     : false\n  > k         : none\n",
        "debug> -----> EVAL k:\nInput: k: n + 1\nWatch: n: 5\nWatch: k: none\n",
        "debug> == 5\ndebug> == none\ndebug> ",
    ]))

    # While calls gather their arguments, +l shows those gathered so far, the rest unset, each
    # call with its own (the inner g gathers 2 while the outer one holds 1)
    r = run(tmp, "gather.zem", 'system/tools/options/debug/show-stack?: false\n'
            'g: func [n m /local k] [k: n + m k]\ndebug [g 1 g 2 3]\n', "+l\n" + "\n" * 7 + "p\nc\n")
    gathering = "  > n         : {}\n  > m         : unset\n  > local     : unset\n  > k         : unset\n"
    check("locals while gathering", r.stdout.endswith(
        "-----> PUSH 2\nInput: g 1 g 2 3\ndebug> Call: g\n" + gathering.format(2) + "Call: g\n"
        + gathering.format(1) + "debug> "), r.stdout[-400:])

    # The profiler with a clock that ticks one second per reading: counts, ranks, the durations
    # of calls that other calls (profiled or not) and errors and throws go through. The profiler
    # reads the library's own `now`: the clock is set through the word in its body.
    clock = ('tick: 0\n'
             'lib-now: first first last body-of :system/tools/profiler\n'
             'real-now: get lib-now\n'
             'set lib-now func [/precise][tick: tick + 1  2000-01-01/0:00 + to time! tick]\n')
    r = run(tmp, "profile.zem", clock +
            'f: func [] [1]\ng: func [] [2]\n'
            'profile [f f g]\n'
            'profile/by [g f f] \'name\n'
            'h: func [] [block? 1 as-color 1 2 3 f]\n'
            'profile [h]\n'
            'e: func [] [f 1 / 0]\nk: func [] [try [e] 5]\n'
            'profile/by [k] \'time\n'
            'profile [exit]\n'
            'set lib-now :real-now\n')
    expect("profiler report", r, "".join([
        "== 2\n", "\n",
        "#1   f                | 2          | 0:00:02   \n",
        "#2   g                | 1          | 0:00:01   \n",
        "== 1\n", "\n",
        "#1   f                | 2          | 0:00:02   \n",
        "#2   g                | 1          | 0:00:01   \n",
        "== 1\n", "\n",
        "#1   h                | 1          | 0:00:09   \n",
        "#2   f                | 1          | 0:00:01   \n",
        "== 5\n", "\n",
        "#1   k                | 1          | 0:00:11   \n",
        "#2   try              | 1          | 0:00:09   \n",
        "#3   e                | 1          | 0:00:06   \n",
        "#4   /                | 1          | 0:00:02   \n",
        "#5   f                | 1          | 0:00:01   \n",
        "#1   exit             | 1          | 0:00:01   \n",
    ]))

    # emit's two roads: the library's print writes the guided trace's lines from C++, a function of
    # the user's that prints them gets the same lines; a line that is not ASCII, an error, output
    # around the trace and a prin before it
    traced = ('g: func [y] [y + 1]\ne: func [] [1 / 0]\n'
              'long: func [s] [append copy s "and a text far longer than thirty characters"]\n')
    for code in ['trace [1 + 2]', 'trace/deep [g 5 3 + 4]', 'trace/all [g x: 5 + 1 x]',
                 'trace/deep [loop 2 [g 1]]', 'trace/all [long "\u00e9t\u00e9, "]',
                 'print "before" trace/deep [1 + e] print "after"', 'prin "no line end" trace [2]']:
        body = traced + 'try [' + code + ']\n'
        by_print = run(tmp, "emit.zem", body)
        by_zem = run(tmp, "emit_zem.zem", 'system/tools/tracers/emit: func [line] [print line]\n' + body)
        check(f"emit's roads agree: {code}", by_print.stdout.count("=>") > 0 and by_print.stdout == by_zem.stdout,
              f"{by_print.stdout!r}\nvs\n{by_zem.stdout!r}")

    # parse-trace: the events of parse, the nested rule indented, the result parse gives
    r = run(tmp, "parse.zem", 'print parse-trace "ab" [#"a" [#"b"]]\n'
            'print parse-trace/case "aB" [#"a" #"b"]\n')
    expect("parse-trace", r, "".join([
        " -->\n",
        "   input: \"ab\" \n", "   match: [#\"a\" [#\"b\"]] \n", "  \n",
        "   ==> matched\n",
        "   input: \"b\" \n", "   match: [[#\"b\"]] \n", "  \n",
        "   -->\n",
        "     input: \"b\" \n", "     match: [#\"b\"] \n", "    \n",
        "     ==> matched\n",
        "   <--\n",
        " <--\n",
        "return: true\n",
        "true\n",
        " -->\n",
        "   input: \"aB\" \n", "   match: [#\"a\" #\"b\"] \n", "  \n",
        "   ==> matched\n",
        "   input: \"B\" \n", "   match: [#\"b\"] \n", "  \n",
        "   ==> not matched\n",
        " <--\n",
        "return: false\n",
        "false\n",
    ]))

finish()
