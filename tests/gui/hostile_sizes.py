"""Hostile face and draw values never end the process: child faces given to a face that holds none,
sides and coordinates past what X11 and Cairo take, a capture of a face far larger than its window,
an image face wider than any surface, and an X error. Each case runs in a process of its own, must
end with status 0 and the lines it expects, leave no GTK, GDK or pixman complaint on stderr, and
never hold a gigabyte."""
import re
import resource

import guitest as g

# What GTK owes every window for the changes so far, done (settle is defined in each case's script)
PUMP = "settle"
SETTLE = ("settle: does [foreach f any [select get-current-screen 'pane []] [\n"
          "  if all [block? f/state  handle? f/state/1] [test-settle f/state/1]]]\n")

# (what, script, lines expected in stdout in this order)
CASES = [
    ("child faces in the pane of a face that holds none",
     "w: view/no-wait [text button field area check radio toggle progress slider text-list drop-list calendar\n"
     "  panel 80x80 []]\n"
     "foreach f w/pane [\n"
     "  e: try [f/pane: reduce [make-face/size 'base 10x10]]\n"
     "  print [f/type either error? e [reduce [e/id e/arg1]][handle? f/pane/1/state/1]]\n"
     "]\n",
     ["text face-type text", "button face-type button", "field face-type field", "area face-type area",
      "check face-type check", "radio face-type radio", "toggle face-type toggle", "progress face-type progress",
      "slider face-type slider", "text-list face-type text-list", "drop-list face-type drop-list",
      "calendar face-type calendar", "panel true"]),
    ("coordinates near 2^31 and 3e38 reaching Cairo",
     "draw 298x240 [clip ['arc (6.08, 248.67) 100 360.0 285.87 arc 40000x3 171.28 -3.25 113.89\n"
     "  curve 1x1 178x186 246x153] spline 2147483647x2147483647 112x212 -1x-1]\n"
     "draw 298x240 [clip ['curve 44x92 1x1 (0.0, 1e-300) 161x249 2147483647x2147483647 (12.91, 68.66)\n"
     "  'arc (6.08, 248.67) 100 360.0 40 'vline 285.87 arc 40000x3 171.28 -3.25 113.89\n"
     "  curve -1x204 (220.72, 174.50) 9x262 1x1 178x186 246x153] spline 2147483647x2147483647 112x212 -1x-1]\n"
     "i: draw 100x100 [pen 255.0.0 line-width 4 line 0x50 (3e38, 50.0)  shape [move 0x0 'arc (3e38, 3e38) 5 5 0]\n"
     "  scale 1e300 1e300 line 0x0 1x1]\n"
     "print ['drawn i/size pick i 10x50]\n",
     ["drawn 100x100 255.0.0.0"]),
    ("a pen that the matrix stretches to billions of device pixels",
     "w: view/no-wait [base 274x13 draw [transform 0.5 -2147483648 230.01 0x0\n"
     "  line -2147483648x5 2147483647x2147483647]]\n" + PUMP + "\n"
     "i: draw 100x100 [pen red rotate 10 scale 2000000 0.5 line-width 4 line 0x20 0x120]\n"
     "print ['band pick i 50x5 pick i 50x40 pick i 50x90]\n",
     ["band 255.255.255.0 255.0.0.0 255.255.255.0"]),
    ("dashes that the matrix shrinks below a pixel, along a line of 10^11 user units",
     "i: draw 100x100 [pen red line-width 2 line-pattern 1 1 scale 0.000000001 1\n"
     "  line (0.0, 50.0) (100000000000.0, 50.0)]\n"
     "print ['dashes pick i 50x50 pick i 50x10]\n",
     ["dashes 255.0.0.0 255.255.255.0"]),
    ("an image scaled past what a double holds by a matrix that nearly flattens the plane",
     "img: make image! 20x10\n"
     "i: draw 44x44 [matrix [65536 253 0.0 1e-300 720.5 2] invert-matrix image img 54x38 2147483647x2147483647\n"
     "  reset-matrix pen red fill-pen red box 0x0 44x44]\n"
     "print ['after pick i 20x20]\n",
     ["after 255.0.0.0"]),
    ("rich text under a matrix that flattens one axis",
     "rt: rtd-layout [\"Hello \" b \"big\" /b]\n"
     "i: draw 100x100 [scale 1e-300 1 text 10x10 rt]\n"
     "print 'drawn\n",
     ["drawn"]),
    ("plain text in a font turned by -2^31 degrees",
     "f: make font! [name: \"DejaVu Sans\" size: 12 angle: -2147483648]\n"
     "i: draw 100x100 [font f text 10x10 \"abc\"]\n"
     "print 'turned\n",
     ["turned"]),
    ("a face's own text in a font turned by -2^31 degrees",
     "w: view/no-wait [base 100x40 font [name: \"DejaVu Sans\" size: 12 angle: -2147483648] \"abc\"]\n" + PUMP + "\n"
     "i: to-image w\n"
     "print 'shown\n",
     ["shown"]),
    ("an area that grows to a line 32,800 px wide",
     "w: view/no-wait compose [area (append/dup copy \"\" \"x\" 4100)]\n" + PUMP + "\n"
     "print ['area w/pane/1/size/x > 32767]\n",
     ["area true"]),
    ("a text-list made 40000 px wide",
     "w: view/no-wait [size 300x300 text-list data [\"a\"]]\n" + PUMP + "\n"
     "w/pane/1/size: 40000x100\n" + PUMP + "\n"
     "w/pane/1/offset: 2147483647x-2147483648\n" + PUMP + "\n"
     "print ['text-list w/pane/1/size]\n",
     ["text-list 40000x100"]),
    ("a text-list far larger than its window is laid out little past its window",
     "w: view/no-wait [size 95x785 text-list font-size 1 32767x32767 data [\"Delete\" \"line^/break\"]]\n"
     + PUMP + "\n"
     "a: test-widget-size w/pane/1/state/1\n"
     "print ['shown a/1 < 2000 a/2 < 2000 w/pane/1/size]\n",
     ["shown true true 32767x32767"]),
    ("a text-list far larger than its window, reaching far before it, is laid out little past it",
     "w: view/no-wait [size 300x300 text-list 32767x32767 data [\"a\" \"b\"]]\n" + PUMP + "\n"
     "w/pane/1/offset: -32000x-32000 " + PUMP + "\n"
     "a: test-widget-size w/pane/1/state/1\n"
     "print ['before a/1 < 2000 a/2 < 2000]\n",
     ["before true true"]),
    ("a list in a panel in a panel follows its window made larger and its panel moved",
     "w: view/no-wait [size 100x100 p: panel 400x400 [panel 400x400 [l: text-list 32767x32767 data [\"a\"]]]]\n"
     + PUMP + "\n"
     "w/size: 600x600 " + PUMP + "\n"
     "a: test-widget-size l/state/1\n"
     "print ['grown a/1 > 500 a/2 > 500]\n"
     "p/offset: -200x-200 " + PUMP + "\n"
     "a: test-widget-size l/state/1\n"
     "print ['moved a/1 > 650 a/2 > 650]\n",
     ["grown true true", "moved true true"]),
    ("a window far larger than the screen takes the screen's size at most",
     "w: view/no-wait [button \"a\"]\n"
     "w/size: 32767x32767\n" + PUMP + "\n"
     "s: system/view/screens/1/size\n"
     "print ['window w/size/x <= s/x w/size/y <= s/y]\n",
     ["window true true"]),
    ("the image of a window holding a 30000x30000 base",
     "w: view/no-wait [size 300x300 base 30000x30000 255.0.0 draw [pen off fill-pen 0.0.255 box 100x100 200x200]]\n"
     + PUMP + "\n"
     "i: to-image w\n"
     "print ['image i/size pick i 60x60 pick i 160x160]\n",
     ["image 300x300 255.0.0.0 0.0.255.0"]),
    ("an image face 65535 px wide draws and lets other views run",
     "w: view/no-wait [size 300x300 image 65535x100]\n"
     "view [size 200x100 text \"x\" rate 10 on-time [unview]]\n"
     "print 'closed\n",
     ["closed"]),
    ("controls smaller than the theme's least size, down to sides below zero",
     "w: view/no-wait [check \"c\" 5x5 button \"b\" 1x1 toggle \"t\" 3x2 field 1x1 area 2x2 text-list 3x3 data [\"a\"]\n"
     "  slider 2x2 tab-panel 4x4 [\"a\" []] scroller 3x3 drop-list 2x2 data [\"x\"] progress 1x1 radio \"r\" 2x2\n"
     "  drop-list 2x2 drop-down 2x2]\n"
     + PUMP + "\n"
     "foreach f w/pane [f/size: 1x1] " + PUMP + "\n"
     "foreach f w/pane [f/size: -10x-10] " + PUMP + "\n"
     "foreach f w/pane [f/size: -2147483648x-10] " + PUMP + "\n"
     "foreach f w/pane [f/size: -10x-2147483648] " + PUMP + "\n"
     "foreach f w/pane [f/size: 7x3] " + PUMP + "\n"
     "print ['tiny w/pane/1/size]\n",
     ["tiny 7x3"]),
    ("every face type imaged at sides from -10 to 10, resized so and made so, and on a tab's page never shown",
     "types: [button toggle check radio field area text text-list drop-down drop-list progress slider scroller\n"
     "  calendar group-box tab-panel panel base image rich-text]\n"
     "spec: func [t][switch/default t [\n"
     "  tab-panel [[tab-panel [\"A\" [button \"a\"] \"B\" [field \"b\"]]]] group-box [[group-box \"g\" [button \"x\"]]]\n"
     "  panel [[panel [button \"p\"]]] text-list [[text-list data [\"a\" \"b\"]]] drop-down [[drop-down data [\"a\"] \"a\"]]\n"
     "  drop-list [[drop-list data [\"a\"] select 1]] calendar [[calendar data 15-Dec-2026]]\n"
     "][reduce [t \"Hb\"]]]\n"
     "sides: collect [repeat i 21 [keep i - 11]]\n"
     "; every side with a few others across: below zero, none, one pixel, some\n"
     "across: [-10 0 1 10]\n"
     "wrong: copy []\n"
     "imaged: func [f /local i][i: to image! f\n"
     "  if any [not image? i i/size <> max 0x0 f/size][append wrong reduce [f/type f/size either image? i [i/size][i]]]]\n"
     "foreach t types [\n"
     "  w: view/no-wait compose [one: (spec t)] " + PUMP + "\n"
     "  imaged one\n"
     "  foreach x sides [foreach y across [one/size: as-pair x y imaged one one/size: as-pair y x imaged one]]\n"
     "  unview w\n"
     "]\n"
     "foreach s [-10x-10 -1x5 0x0 0x10 10x0 1x1 5x-3 10x10] [\n"
     "  w: view/no-wait collect [foreach t types [keep spec t keep s]] " + PUMP + "\n"
     "  foreach f w/pane [imaged f]\n"
     "  unview w\n"
     "]\n"
     "w: view/no-wait compose/deep [tp: tab-panel 300x400 [\"A\" [] \"B\" [(collect [foreach t types [keep spec t]])]]] "
     + PUMP + "\n"
     "imaged tp/pane/2 foreach f tp/pane/2/pane [imaged f]\n"
     "print ['imaged mold wrong]\n",
     ["imaged []"]),
    ("check boxes whose label is wider than their face",
     "w: view/no-wait [check \"a label wider than its face\" 60x20 radio \"a radio label as wide\" 5x5]\n"
     + PUMP + "\n"
     "w/pane/1/size: 20x20 " + PUMP + "\n"
     "print ['checks w/pane/1/size]\n",
     ["checks 20x20"]),
    ("lists and areas smaller than their scroll bars, or with rows taller than they are",
     "long: append/dup copy \"\" \"word \" 40\n"
     "items: collect [repeat i 30 [keep append/dup copy \"\" \"item \" i]]\n"
     "foreach s [1x1 16x16 16x140 30x30 45x45 20x60 80x40] [\n"
     "  w: view/no-wait compose/deep [text-list (s) data [(items)] area (s) (append/dup copy long \"^/\" 40)]\n"
     "  " + PUMP + "\n"
     "  foreach f w/pane [f/size: s + 7x3] " + PUMP + "\n"
     "  unview w\n"
     "]\n"
     "w: view/no-wait [text-list font [size: 118] data [\"Cancel\" \"x\" \"a b c\"]]\n" + PUMP + "\n"
     "print ['scrolled w/pane/1/size/y < 200]\n",
     ["scrolled true"]),
    ("text GTK and Pango refuse: lone surrogates and NUL",
     "s: rejoin [\"a\" to char! 55296 \"b^@c\" to char! 57343]\n"
     "i: draw 100x100 compose [text 0x0 (s) font (make font! [name: s]) text 0x20 \"x\"]\n"
     "w: view/no-wait compose/deep [title (s) area (s) field (s) text (s) button (s) check (s)\n"
     "  text-list data [(s)] drop-list data [(s)] drop-down data [(s)] tab-panel [(s) []]]\n" + PUMP + "\n"
     "foreach f w/pane [f/text: s] w/pane/7/data: reduce [s s] " + PUMP + "\n"
     "print ['text length? s]\n",
     ["text 6"]),
    ("faces resized, then imaged while their window waits for its own new size",
     "w: view/no-wait [b: base 50x50 draw [box 0x0 10x10] button \"x\"]\n" + PUMP + "\n"
     "w/size: 400x400 w/pane/2/size: 90x90\n"
     "i: to-image w/pane/2 print ['button i/size]\n"
     "w/size: 300x300 b/size: 70x70\n"
     "i: to-image b print ['base i/size]\n",
     ["button 90x90", "base 70x70"]),
    ("window offsets past what X keeps in 16 bits",
     "w: view/no-wait [button \"a\"]\n"
     "w/offset: 2147483647x2147483647 " + PUMP + "\n"
     "w/offset: -2147483648x5\n"
     "loop 1500 [do-events/no-wait wait 0.02 if w/offset/x > -2147483648.0 [break]]\n"
     "print ['moved w/offset/x < -30000]\n",
     ["moved true"]),
    ("the shadow of a figure far larger than its face",
     "w: view/no-wait [base 200x250 draw [shadow 80x300 8.144.53 rotate 37 box 0x0 32768x32768]]\n" + PUMP + "\n"
     "i: to-image w\n"
     "print ['shadow i/size]\n",
     ["shadow"]),
    ("a text of 3,000 lines 700 px high",
     "w: view/no-wait compose [text font [size: 500] (append/dup copy \"\" \"ab^/\" 3000)]\n" + PUMP + "\n"
     "print ['tall size-text w/pane/1]\n",
     ["tall"]),
    ("dashed pens at width 0 and below, then a figure drawn after them",
     "i: draw 40x40 [line-width 0 line-pattern 5 5 line 0x0 40x40 pen off fill-pen 255.0.0 box 0x0 40x40]\n"
     "j: draw 40x40 [line-width -3.25 line-pattern 5 5 line 0x0 40x40 fill-pen 255.0.0 box 0x0 40x40]\n"
     "print ['dashed pick i 10x10 pick j 10x10]\n",
     ["dashed 255.0.0.0 255.0.0.0"]),
    ("fonts larger than FreeType scales",
     "i: draw 100x100 compose [font (make font! [size: 100000]) text 0x0 \"x\" font (make font! [size: 50000 style: 'bold])\n"
     "  text 0x0 \"y\"]\n"
     "w: view/no-wait [text \"z\" font [size: 60000]] " + PUMP + "\n"
     "print ['fonts i/size]\n",
     ["fonts 100x100"]),
    ("text scaled past what FreeType scales, then a figure drawn after it",
     "rt: rtd-layout [\"Hello \" b \"big\" /b \" world\"]\n"
     "i: draw 50x50 [scale 100 100 text 0x0 rt scale 50 50 text 0x0 \"plain\"\n"
     "  reset-matrix pen off fill-pen 255.0.0 box 0x0 50x50]\n"
     "print ['scaled pick i 10x10]\n",
     ["scaled 255.0.0.0"]),
    ("rich text whose tab stop, line spacing or style size lies past what Pango's units hold",
     "rt: rtd-layout [\"a^-b c d e f g h\"] rt/size: 300x200\n"
     "n: size-text rt\n"
     "rt/tabs: 3e6 t: size-text rt rt/tabs: 2000 u: size-text rt rt/tabs: none\n"
     "rt/line-spacing: 3e6 s: size-text rt rt/line-spacing: none\n"
     "rt/data: [1x3 3000000] z: size-text rt\n"
     "i: draw 100x100 [text 0x0 rt]\n"
     "print ['units t = u s/y > 100000 z/y > n/y]\n",
     ["units true true true"]),
    ("text measured after a rich text drawn 50 times its size",
     "rt: rtd-layout [\"Hello \" b \"big\" /b \" world\"]\n"
     "w: view/no-wait [text \"d\" font [size: 200]] " + PUMP + "\n"
     "a: size-text w/pane/1\n"
     "draw 100x100 [scale 50 50 text 0x0 rt]\n"
     "v: view/no-wait [text \"d\" font [size: 200]] " + PUMP + "\n"
     "print ['measured a = size-text v/pane/1]\n",
     ["measured true"]),
    ("font names holding tabs, line breaks and returns",
     "w: view/no-wait [button \"a\" font [name: \"Deja^-Vu^/Sans^M\"] field \"b\"]\n" + PUMP + "\n"
     "w/pane/2/font: make font! [name: (append/dup copy \"\" \"^-\" 100) size: 12]\n"
     "w/pane/1/font/name: \"x^/y\"\n" + PUMP + "\n"
     "print 'fonts\n",
     ["fonts"]),
    ("a window refused in a window's pane leaves that pane as it was",
     "w: view/no-wait [button \"a\"]\n"
     "v: view/no-wait [button \"b\"]\n"
     "e: try [insert w/pane w]\n"
     "print ['insert e/id same? w w/pane/1 length? w/pane]\n"
     "e: try [append w/pane v]\n"
     "print ['append e/id length? w/pane]\n"
     "e: try [w/pane: reduce [v]]\n"
     "print ['set e/id w/pane/1/type]\n"
     "w/size: 200x100 " + PUMP + "\n"
     "unview w unview v\n"
     "print ['closed empty? system/view/screens/1/pane]\n",
     ["insert bad-window false 1", "append bad-window 1", "set bad-window button", "closed true"]),
    ("a face put in a pane under itself leaves that pane as it was",
     "w: view/no-wait [s: scroller 100x20 p: panel 100x100 [b: base 20x20]]\n" + PUMP + "\n"
     "s/pane: copy []\n"
     "e: try [append s/pane s] print ['self e/id length? s/pane]\n"
     "b/pane: copy []\n"
     "e: try [insert b/pane p] print ['ancestor e/id length? b/pane]\n"
     "e: try [b/pane: reduce [w]] print ['set e/id length? b/pane]\n"
     "e: try [p/pane/1: p] print ['poke e/id]\n" + PUMP + "\n"
     "unview w\n"
     "print ['closed empty? system/view/screens/1/pane]\n",
     ["self invalid-arg 0", "ancestor invalid-arg 0", "set invalid-arg 0", "poke invalid-arg", "closed true"]),
    ("a face put in a pane under itself is refused with auto-sync off or its window's state cleared",
     "w: view/no-wait [p: panel 50x50 [q: base 10x10]]\n" + PUMP + "\n"
     "system/view/auto-sync?: false\n"
     "q/pane: copy []\n"
     "e: try [append q/pane p] print ['unsynced either error? e [e/id]['taken] length? q/pane]\n"
     "system/view/auto-sync?: true\n"
     "v: view/no-wait [base 10x10] v/state: none\n"
     "e: try [insert v/pane v] print ['stateless either error? e [e/id]['taken] length? v/pane]\n"
     "e: try [unview/all] print ['closed either error? e [e/id][empty? system/view/screens/1/pane]]\n",
     ["unsynced invalid-arg 0", "stateless bad-window 1", "closed"]),
    ("a face made one of its own parents, then focused and sent timer events",
     "w: view/no-wait [p: panel 100x100 [b: base 20x20 rate 100]]\n"
     "e: try [b/parent: b]\n"
     "print ['self e/id e/arg1 same? b/parent p]\n"
     "e: try [p/parent: b]\n"
     "print ['loop e/id same? p/parent w]\n"
     "w/type: 'text\n"
     "e: try [w/parent: w]\n"
     "set-focus b set-focus w " + PUMP + "\n"
     "print 'alive\n",
     ["self invalid-arg parent true", "loop invalid-arg true", "alive"]),
    # Each tick outlasts the timer's period and takes longer as the pane grows: the timer is due
    # again whenever its handler returns.
    ("a face timer whose handler outlasts its period, pumped, waited on and stepped",
     "n: 0\n"
     "w: view/no-wait [b: base 20x20 rate 100 on-time [\n"
     "  n: n + 1  t: now/precise\n"
     "  append w/pane make-face/size 'base 4x4\n"
     "  until [(difference now/precise t) > 0:0:0.03]]]\n"
     "test-pump 0 test-pump 20\n"
     "print ['pumped n > 0]\n"
     "m: n wait 0.1 print ['waited n > m]\n"
     "loop 5 [do-events/no-wait] " + PUMP + "\n"
     "b/rate: none unview w\n"
     "print 'stopped\n",
     ["pumped true", "waited true", "stopped"]),
    ("tabs added to a shown tab panel, then shown and waited on at once",
     "w: view/no-wait [p: tab-panel 400x200 [\"a\" [base]]]\n" + PUMP + "\n"
     "append p/data \"b\" show w\n"
     "p/data: [\"a\" \"b\" \"c\"] show w\n"
     "loop 3 [append p/data \"d\" wait 0]\n"
     "print ['tabs length? p/data]\n",
     ["tabs 6"]),
    ("a window face retyped by a script and put in a pane",
     "v: view/no-wait [backdrop 179.125.189]\n" + PUMP + "\n"
     "v/type: 'text\n"
     "e: try [insert v/pane v]\n" + PUMP + "\n"
     "print ['retyped e/id]\n",
     ["retyped bad-window"]),
    ("a window whose state block a script emptied",
     "w: view/no-wait [button \"a\"]\n"
     "w/state: []\n"
     "print ['events error? try [do-events/no-wait]]\n",
     ["events false"]),
    ("list selections at the least and the greatest integer",
     "w: view/no-wait [drop-list data [\"a\" \"b\"] select -2147483648 drop-down data [\"x\"] select -2147483648\n"
     "  text-list data [\"a\"] select -2147483648]\n" + PUMP + "\n"
     "foreach n [2147483647 -2147483648] [foreach f w/pane [f/selected: n] " + PUMP + "]\n"
     "foreach f w/pane [f/data: [\"c\" \"d\"]] " + PUMP + "\n"
     "print ['selected w/pane/3/selected]\n",
     ["selected -2147483648"]),
    ("an X error is reported, not the end of the process",
     "w: view/no-wait [button \"a\"]\n"
     "test-x-error\n" + PUMP + "\n"
     "print 'alive\n",
     ["*** View Error: the X server refused a request: BadPixmap", "alive"]),
]

MOST_KB = 1 << 20
COMPLAINT = re.compile(r"CRITICAL|WARNING|\*\*\* BUG \*\*\*|X Window System error|Runtime Error")

for what, script, want in CASES:
    try:
        r = g.run_zem("Zem []\n" + SETTLE + script, timeout=600)
    except Exception as e:  # a hang
        g.check(False, "%s: %s" % (what, e))
        continue
    g.check_equal(r.returncode, 0, what + ": exit status (stderr: %r)" % r.stderr[-400:])
    lines = [l for l in r.stdout.splitlines() if l.strip()]
    at = 0
    for line in want:
        found = next((i for i in range(at, len(lines)) if lines[i].startswith(line)), None)
        g.check(found is not None, "%s: %r not printed (stdout: %r)" % (what, line, r.stdout[-600:]))
        at = found + 1 if found is not None else at
    complaints = [l for l in r.stderr.splitlines() if COMPLAINT.search(l)]
    g.check_equal(complaints, [], what + ": stderr")
    # The largest of the cases so far: one that passed the bound is under it again.
    most = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    g.check(most < MOST_KB, "%s: %d KB at most" % (what, most))

g.done()
