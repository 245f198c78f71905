"""The console's terminal on a display-free stand-in engine (stand_in_engine.zem): the buffer, the
output path, scrolling, sizes, selection styles and painting, with texts laid out on a grid of
8x16-pixel cells. Printed texts come from python3, which also cuts and splits them the way the
terminal must; the buffer lines are compared byte for byte."""
import os
import pathlib
import random
import subprocess
import sys
import tempfile

import twins

ZEM_RUN = sys.argv[1]
HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[3]
SOURCES = [HERE / "stand_in_engine.zem", ROOT / "gui/engine/rich_text.zem"] + [
    ROOT / "console" / name for name in ("console.zem", "terminal.zem", "faces.zem")]
COLS = 80  # the console below: 663 pixels wide, (663 - 20 - 3) / 8 columns, a box of 80 cells

def zem_file(path):
    return "%" + str(path).replace(" ", "%20")


PRELUDE = "\n".join(f"do {zem_file(p)}" for p in SOURCES) + f"""
ctx: gui-console-ctx
platform: system/view/platform
;-- A fresh terminal in a realised console face of 663x320: 80 columns, 20 rows of 16 pixels.
fresh: func [][
	do {zem_file(ROOT / "console/terminal.zem")}
	ctx/console/state: reduce [none 0 none false]
	ctx/console/size: 663x320
	ctx/console/init
	t: ctx/terminal
	t/line-h: 16
	t/char-width: 8.0
	t/resize ctx/console/size
	t/adjust-console-size ctx/console/size
	platform/redraws: 0
	clear platform/drawn
	t
]
fresh
do {zem_file(HERE / "input_line.zem")}
str: func [n [integer!] c [char!]][append/dup make string! n c n]
lens: func [b /local r][r: copy [] foreach s b [append r length? s] r]
ev: func [spec [block!]][make map! compose spec]
"""

# (name, Zem code whose last value is molded flat, expected mold)
CASES = [
    # output path
    ("prin prin print", 't/vprint "a" false t/vprint "b" false t/vprint "c" true t/lines', '["abc"]'),
    ("print with a final line feed", 't/vprint "abc^/" true t/lines', '["abc" ""]'),
    ("empty print", 't/vprint "" true t/lines', '[""]'),
    ("empty prin at a line start", 't/vprint "x" true t/vprint "" false t/lines', '["x" ""]'),
    ("print after an open empty prin", 't/vprint "x" true t/vprint "" false t/vprint "y" true t/lines',
     '["x" "y"]'),
    ("prin with line feeds continues the open line",
     't/vprint "a^/b" false t/vprint "c^/d" true t/lines', '["a" "bc" "d"]'),
    ("the first output line has flag 0", 't/vprint "x" false reduce [t/lines t/flags]',
     '[["x"] make vector! [0]]'),
    ("kept text is a copy of the printed string",
     'b: copy [] foreach [s lf?] reduce ["ab" true "cd" false "e^/f" true "g^/h" false] '
     '[t/vprint s lf? append b copy s clear s] reduce [b t/lines]',
     '[["ab" "cd" "e^/f" "g^/h"] ["ab" "cde" "f" "g" "h"]]'),
    ("no native view: the text is refused", 'ctx/console/state: none reduce [t/vprint "x" true t/lines]',
     '[false []]'),
    ("a hidden window is shown", 'ctx/win: make face! [type: \'window visible?: false] '
     't/vprint "x" true also ctx/win/visible? ctx/win: none', 'true'),
    # redraws
    ("22 prints force one redraw", 'loop 22 [t/vprint "x" true] reduce [platform/redraws t/redraw-cnt]',
     '[1 0]'),
    ("1002 prins force one redraw", 'loop 1002 [t/vprint "x" false] reduce [platform/redraws t/redraw-cnt]',
     '[1 0]'),
    ("250 lines in one print force a redraw every 100",
     's: make string! 1000 repeat i 250 [append s i append s newline] t/max-lines: 5000 '
     't/vprint s true reduce [platform/redraws t/redraw-cnt length? t/lines]', '[2 1 251]'),
    ("the timer performs a pending redraw", 't/vprint "x" true t/on-time t/on-time '
     'reduce [platform/redraws t/redraw-cnt]', '[1 0]'),
    # columns below one
    ("zero columns cut a long text into one-character lines",
     'system/console/size: 0x5 t/vprint str 35 #"q" true reduce [length? t/lines first t/lines]', '[35 "q"]'),
    ("negative columns", 'system/console/size: -3x5 t/vprint str 31 #"q" true length? t/lines', '31'),
    ("a text under 30 characters stays whole", 'system/console/size: 0x5 t/vprint str 29 #"q" true lens t/lines',
     '[29]'),
    # the line limit
    ("max-lines 3 keeps f g h",
     't/max-lines: 3 foreach [c n] [#"a" 1 #"b" 100 #"c" 200 #"d" 1 #"e" 170 #"f" 90 #"g" 250 #"h" 10] '
     '[t/vprint str n c true] b: copy [] foreach s t/lines [append b first s] '
     'reduce [b t/nlines t/heights t/flags t/line-cnt t/full?]',
     '[[#"f" #"g" #"h"] make vector! [2 4 1] make vector! [32 64 16] make vector! [0 0 0] 7 true]'),
    ("storage stays bounded across compactions",
     't/max-lines: 3 repeat i 40 [t/vprint str i #"z" true] '
     'reduce [lens t/lines t/line-cnt (length? head t/lines) <= 6 (length? head t/nlines) <= 6]',
     '[[38 39 40] 3 true true]'),
    ("max-lines lowered under the advance still compacts",
     't/max-lines: 6 repeat i 10 [t/vprint form i true] t/max-lines: 2 repeat i 5 [t/vprint form i + 10 true] '
     'reduce [t/lines t/nlines t/line-cnt (length? head t/lines) <= 8]', '[["14" "15"] make vector! [1 1] 2 true]'),
    ("max-lines raised on a full buffer keeps its line count",
     't/max-lines: 3 repeat i 5 [t/vprint form i true] t/max-lines: 10 repeat i 4 [t/vprint form i + 5 true] t/lines',
     '["7" "8" "9"]'),
    ("a drop with top at 1 moves the view down", 't/max-lines: 3 loop 4 [t/vprint "x" true] t/top', '1'),
    ("a drop with top elsewhere keeps the lines in view",
     't/max-lines: 3 loop 3 [t/vprint "x" true] t/top: 2 t/vprint "y" true t/top', '1'),
    ("input line and selection follow dropped lines",
     't/max-lines: 4 t/vprint "one" true t/vprint "two" true input-line ">> " "xy" '
     'append t/selects [1 2 3 4] t/vprint "out1" true t/vprint "out2" true '
     'reduce [t/line-pos pick t/lines t/line-pos t/selects]', '[2 ">> xy" [1 1 2 4]]'),
    ("input line and selection leave with their lines",
     't/max-lines: 3 input-line ">> " "xy" append t/selects [1 1 1 3] loop 4 [t/vprint "out" true] '
     'reduce [t/line-pos t/selects]', '[0 []]'),
    # clean
    ("clean leaves the input line",
     'repeat i 30 [t/vprint form i true] input-line ">> " "" t/set-flag true append t/line "ab" '
     'append t/selects [1 1 2 2] '
     't/clean reduce [t/lines t/flags t/nlines t/line-cnt t/top t/line-pos t/selects t/full? '
     'ctx/scroller/position ctx/scroller/max-size ctx/scroller/page-size]',
     '[[">> ab"] make vector! [3] make vector! [1] 1 1 1 [] false 1 20 20]'),
    ("clean after a full buffer empties the storage",
     't/max-lines: 3 repeat i 10 [t/vprint form i true] input-line ">> " "" t/clean '
     'reduce [length? head t/lines length? head t/nlines t/full?]', '[1 1 false]'),
    # set-flag
    ("set-flag", 'input-line ">> " "" b: copy [] foreach v reduce [none false 0 true 5] '
     '[t/set-flag v append b last t/flags] b', '[0 0 0 3 3]'),
    # scrolling: 30 one-line buffer lines, the 10th three visual lines long, at the end of the view
    ("at the end", 'scrolled reduce [t/top t/scroll-y ctx/scroller/position ctx/scroller/max-size]',
     '[11 0 13 51]'),
    ("up one line shows the last row of a wrapped line",
     'scrolled t/scroll-lines 1 reduce [t/top t/scroll-y ctx/scroller/position]', '[10 -32 12]'),
    ("up three", 'scrolled t/scroll-lines 3 reduce [t/top t/scroll-y ctx/scroller/position]', '[10 0 10]'),
    ("up past the first line", 'scrolled t/scroll-lines 100 reduce [t/top t/scroll-y ctx/scroller/position]',
     '[1 0 1]'),
    ("up at the first line changes nothing",
     'scrolled t/scroll-lines 100 t/scroll-lines 1 reduce [t/top t/scroll-y ctx/scroller/position]', '[1 0 1]'),
    ("down to the last line at the top",
     'scrolled t/scroll-lines -100 reduce [t/top t/scroll-y ctx/scroller/position]', '[30 0 32]'),
    ("down at the end changes nothing",
     'scrolled t/scroll-lines -100 t/scroll-lines -1 reduce [t/top t/scroll-y ctx/scroller/position]',
     '[30 0 32]'),
    ("down within a wrapped line",
     'scrolled t/scroll-lines 2 t/scroll-lines -1 reduce [t/top t/scroll-y ctx/scroller/position]',
     '[10 -32 12]'),
    ("down from a partly hidden line", 'scrolled t/scroll-lines 1 t/scroll-lines -2 '
     'reduce [t/top t/scroll-y ctx/scroller/position]', '[12 0 14]'),
    ("scroll events",
     'b: copy [] foreach e [[key: wheel picked: 1.0] [key: wheel picked: 0.25] [key: wheel picked: -0.25] '
     '[key: wheel picked: -2.0] [key: up] [key: down] [key: page-up] [key: page-down] '
     '[key: track picked: 5] [key: left]] [scrolled t/scroll ev e append b ctx/scroller/position] '
     'append b platform/redraws b', '[10 12 14 19 12 14 1 32 5 13 1]'),
    # sizes
    ("columns and rows", 'b: copy [] foreach [size cw lh] [640x480 7.8 16 663x320 8.0 16 10x10 7.8 16 '
     '30x20 1.5 16] [t/char-width: cw t/line-h: lh t/adjust-console-size size append b system/console/size] b',
     '[79x30 80x20 1x1 4x1]'),
    ("no sizes before the font is measured",
     'system/console/size: 5x5 t/char-width: 0 t/adjust-console-size 640x480 a: system/console/size '
     't/char-width: 8.0 t/line-h: 0 t/adjust-console-size 640x480 reduce [a system/console/size]', '[5x5 5x5]'),
    ("resize", 't/resize 400x100 reduce [t/box/size t/page-cnt ctx/scroller/page-size ctx/scroller/max-size]',
     '[380x100 6 6 5]'),
    ("resize before the font is measured", 't/line-h: 0 t/resize 400x100 reduce [t/box/size t/page-cnt]',
     '[380x100 20]'),
    ("update-cfg", 't/update-cfg make font! [size: 11 color: 10.20.30] [buffer-lines: 50 background: 1.2.3] '
     'reduce [t/char-width t/line-h t/box/line-spacing t/box/tabs t/max-lines t/foreground t/background '
     'ctx/caret/size system/console/size ctx/console/color t/select-bg]',
     '[8.1 16 16 32.0 50 10.20.30 1.2.3 1x16 79x20 1.2.3 [backdrop 128.128.128.128]]'),
    ("update-cfg without a configuration", 'f: make font! [size: 11] t/update-cfg f none '
     'reduce [t/max-lines t/foreground t/background t/box/font = f]', '[1000 0.0.0 252.252.252 true]'),
    # zoom by Ctrl+wheel
    ("zoom", 'b: copy [] foreach [size d] [10 1.0 10 -1.0 7 -1.0 6 -1.0 4 -1.0 4 1.0] '
     '[t/box/font: make font! [] t/box/font/size: size t/zoom ev [picked: (d)] append b t/box/font/size] b',
     '[11 9 6 6 4 5]'),
    ("zoom with a font", 'f: make font! [size: 20] t/box/line-spacing: 99 t/zoom f '
     'reduce [t/box/font = f t/line-h t/box/line-spacing]', '[true 16 16]'),
    # selection styles
    ("text-selected?", 'b: copy [] foreach s [[] [1 2] [1 2 1 3]] [t/selects: s append b t/text-selected?] b',
     '[false false true]'),
    ("mark-selects", 'foreach s ["abcdef" "ghij" "klmnop"] [t/vprint s true] t/select-bg: [backdrop 1.2.3] '
     'b: copy [] foreach [s n] [[] 1 [1 2] 1 [1 2 1 5] 1 [1 5 1 2] 1 [1 3 1 3] 1 [1 3 3 4] 1 [1 3 3 4] 2 '
     '[1 3 3 4] 3 [3 4 1 3] 1 [3 4 1 3] 2 [1 3 2 1] 2 [2 1 3 2] 1] '
     '[t/selects: s st: copy [] t/mark-selects st n append/only b st] b',
     '[[] [] [2x3 backdrop 1.2.3] [2x3 backdrop 1.2.3] [] [3x4 backdrop 1.2.3] [1x4 backdrop 1.2.3] '
     '[1x3 backdrop 1.2.3] [3x4 backdrop 1.2.3] [1x4 backdrop 1.2.3] [] []]'),
    # painting
    ("hidden input is drawn masked", 't/vprint "out" true input-line ">> " "" t/set-flag true '
     'append t/line "abcde" t/paint platform/drawn', '["out" 3x0 ">> *****" 3x16]'),
    ("paint/dry draws nothing and measures", 'input-line ">> " "abc" t/paint/dry reduce [platform/drawn t/box/text]',
     '[[] ">> abc"]'),
    ("a line twice the box width takes two rows, one after widening",
     't/vprint str 160 #"w" true a: reduce [copy t/nlines copy t/heights t/line-cnt ctx/scroller/max-size] '
     'ctx/console/size: 1303x320 t/resize ctx/console/size t/paint '
     'reduce [a t/nlines t/heights t/line-cnt ctx/scroller/max-size]',
     '[[make vector! [2] make vector! [32] 2 21] make vector! [1] make vector! [16] 1 20]'),
    ("paint stops below the face", 'repeat i 50 [t/vprint form i true] t/scroll-lines 30 t/paint '
     'reduce [length? platform/drawn t/screen-cnt t/line-y]', '[42 20 320]'),
    ("the caret follows the input", 'focused?: ctx/focused? input-line ">> " "abcd" t/pos: 2 '
     'ctx/caret/enabled?: false t/paint reduce [ctx/caret/offset ctx/caret/enabled?]', '[43x0 true]'),
    # the console face and the caret face
    ("the console face's timer restarts the blink", 'ctx/caret/enabled?: true ctx/caret/rate: none '
     't/redraw-cnt: 1 r: ctx/console/actors/on-time ctx/console ev [] reduce [r ctx/caret/rate platform/redraws]',
     '[done 2 1]'),
    ("Ctrl+wheel zooms, the wheel scrolls", 't/box/font: make font! [size: 10] repeat i 40 [t/vprint form i true] '
     'p: ctx/scroller/position ctx/console/actors/on-wheel ctx/console ev [key: wheel picked: 1.0 ctrl?: (true)] '
     'ctx/console/actors/on-wheel ctx/console ev [key: wheel picked: 1.0 ctrl?: (false)] '
     'reduce [t/box/font/size p - ctx/scroller/position]', '[11 3]'),
    ("the caret blinks by colour", 'b: copy [] loop 3 [ctx/caret/actors/on-time ctx/caret ev [] '
     'append b ctx/caret/color] b', '[255.255.255.254 0.0.0.1 255.255.255.254]'),
    ("the tips face: a hidden panel made from tips!",
     'reduce [ctx/tips/type ctx/tips/visible? tips!/visible? ctx/tips/size ctx/tips/color]',
     '[panel false true 150x200 0.0.128]'),
    ("menu choices and Alt keys do nothing before their functions exist",
     'reduce [ctx/console/actors/on-menu ctx/console ev [picked: copy] '
     'ctx/console/actors/on-key-down ctx/console ev [flags: [alt] key: #"A"]]', '[done none]'),
]

SCROLLED = """
scrolled: func [][
	fresh
	repeat i 30 [t/vprint either i = 10 [str 200 #"w"][form i] true]
]
"""


def main():
    texts = twins.samples(random.Random(62), COLS)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        script = [PRELUDE, SCROLLED]
        for i, (name, text) in enumerate(texts):
            src = pathlib.Path(tmp, f"in{i}.txt")
            src.write_bytes(text.encode("utf-8"))
            out = zem_file(pathlib.Path(tmp, f"out{i}.txt"))
            script.append(f"""fresh t/max-lines: 5000 t/vprint read {zem_file(src)} true
o: make string! 0 foreach l t/lines [append o l append o newline] write {out} o
n: 0 foreach c t/nlines [n: n + c] print ["@@" {i} n = t/line-cnt mold/flat lens t/lines mold/flat t/nlines]""")
        for i, (name, code, _) in enumerate(CASES):
            script.append(f"fresh print [\"@@case {i}\"] r: try [{code}] "
                          "print either error? :r [rejoin [{error } r/id { } mold/flat r/near]][mold/flat :r]")
        r = subprocess.run([ZEM_RUN, "-"], input=("\n".join(script) + "\n").encode(), capture_output=True,
                           timeout=50)
        stdout = r.stdout.decode("utf-8", "replace")
        if r.returncode != 0:
            failures.append(f"status {r.returncode}: {r.stderr.decode()[:2000]}\n{stdout[-2000:]}")
        answers = {}
        lines = stdout.split("\n")
        for k, line in enumerate(lines):
            if line.startswith("@@case "):
                answers[int(line.split()[1])] = lines[k + 1] if k + 1 < len(lines) else ""
            elif line.startswith("@@ "):
                answers[("text", int(line.split()[1]))] = line
        for i, (name, text) in enumerate(texts):
            want = twins.printed_lines(text, COLS)
            got_path = pathlib.Path(tmp, f"out{i}.txt")
            got = got_path.read_bytes() if got_path.exists() else b""
            if got != ("".join(l + "\n" for l in want)).encode("utf-8"):
                failures.append(f"{name}: buffer lines differ from the python3 twin")
            want_n = [max(1, -(-len(l) // COLS)) for l in want]
            line = answers.get(("text", i), "")
            expect = f"@@ {i} true [{' '.join(str(len(l)) for l in want)}] make vector! [{' '.join(map(str, want_n))}]"
            if line != expect:
                failures.append(f"{name}: counts\n   got {line[:300]}\n  want {expect[:300]}")
        for i, (name, code, want) in enumerate(CASES):
            got = answers.get(i)
            if got != want:
                failures.append(f"{name}:\n   got {got}\n  want {want}")
    for f in failures:
        print("FAIL", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
