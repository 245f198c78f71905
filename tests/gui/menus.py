"""Menus by real pointer and keys (XTEST): a face's context menu opens on the right button and its
choice comes back as a `menu` event with the item's word; a window's `popup` menu is a context
menu; a menu bar sits above the client area, opens nothing on the right button, and its submenu
items report their own words; positions count separators; labels keep their accelerator text."""
import guitest as g

MENU_LOG = ("[menu alt-down]", "[event/type event/picked event/face/text]")


def popups(want, timeout=120.0):
    """Our visible popup windows: GTK names them after the program, and they bypass the window
    manager (override-redirect). Waits until `want` of them show (at most `timeout` seconds)."""
    deadline = g.time.monotonic() + timeout
    while True:
        out = []
        for x in g.search("^zem-gui-run$", timeout=2.0):
            info = g.subprocess.run(["xwininfo", "-id", str(x)], capture_output=True, text=True).stdout
            if all(t in info for t in ("IsViewable", "Override Redirect State: yes", "InputOutput")):
                out.append(x)
        if len(out) == want or g.time.monotonic() > deadline:
            return out
        g.time.sleep(0.1)


def run(window, children, steps):
    """Shows the window, runs each step (a function of the window's X id that answers a label and
    a Zem expression to print, or None), and answers {label: printed text} and the events."""
    lines = g.logging_window(MENU_LOG, window, children).splitlines()
    # The test asks for an expression by sending it: it is printed before the log.
    lines[-1] = ('while [line: test-wait-line 600000][test-settle wh unless empty? line [print mold do line] '
                 'foreach e log [print mold e] print "end" clear log]')
    script = g.Script("\n".join(lines) + "\n")
    xid = int(script.expect("ready"))
    seen = {}
    for label, act in steps:
        expr = act(xid) or ""
        script.send(expr)
        seen[label] = script.lines_until("end")
    script.finish()
    return seen


# ---- A face's context menu ------------------------------------------------------------------------

FACE_MENU = ('type: \'base text: "b1" size: 100x60 offset: 20x20 color: 0.200.0 '
             'menu: ["Copy" copy "Paste" paste]')


def right_click_face(xid):
    g.click(xid, 40, 40, 3)
    g.check_equal(len(popups(1)), 1, "popups after a right click on the face")
    return "test-menu-items none"


def choose_paste(xid):
    g.xdotool("key", "--delay", 30, "Down", "Down", "Return")
    return None


seen = run('text: "menus" size: 300x200 offset: 10x10', [("b1", FACE_MENU)],
           [("open", right_click_face), ("choose", choose_paste)])
g.check_equal(seen["open"], ['[[0 "Copy" "" copy] [1 "Paste" "" paste]]', '[alt-down none "b1"]'],
              "the popup's items, and the press reached awake first")
g.check_equal(seen["choose"], ['[menu paste "b1"]'], "choosing Paste by keys")
g.check_equal(popups(0), [], "the menu is gone once chosen")

# ---- A window's popup menu is a context menu; a menu bar window opens nothing ----------------------


def right_click_window(xid):
    g.click(xid, 250, 150, 3)
    g.check_equal(len(popups(1)), 1, "popups after a right click on a window with a popup menu")
    return "reduce [test-menu-items w test-menu-items none]"


def escape(xid):
    g.xdotool("key", "Escape")
    return None


seen = run('text: "popup" size: 300x200 offset: 10x10 menu: [popup "Zoom" zoom --- "Close" close]', [],
           [("open", right_click_window), ("close", escape)])
g.check_equal(seen["open"][0], '[none [[0 "Zoom" "" zoom] [1 ---] [2 "Close" "" close]]]',
              "a popup menu makes no menu bar; its separator takes position 1")

BAR = ('text: "bar" size: 300x200 offset: 10x10 color: 200.0.0 '
       'menu: ["File" ["Open^-Ctrl+O" open --- "Quit" quit] "Edit && Go" edit "Odd^-Num Pad" odd]')
shot = g.tmp_path("bar.png")
bar = {}


def right_click_bar(xid):
    g.click(xid, 250, 150, 3)
    return "test-menu-items w"


def client_area(xid):
    # The script has settled after the right click: a menu it opened would show by now.
    g.check_equal(popups(0, timeout=0), [], "a right click on a menu bar window opens nothing")
    g.screenshot(shot, xid)
    box = g.box_of(shot, (0, 200, 0))
    bar["height"] = box[1] if box else 0
    g.check(box is not None and box[:2] == (0, bar["height"]) and bar["height"] >= 15,
            "the face at 0x0 lies below the menu bar: %r" % (box,))
    g.check_equal(g.client_geometry(xid)[3], 200 + bar["height"], "the window holds the bar and a 200-high client area")
    return None


def choose_quit(xid):
    g.click(xid, 15, bar["height"] // 2)
    g.check_equal(len(popups(1)), 1, "the File menu opens")
    g.xdotool("key", "--delay", 30, "Down", "Down", "Return")
    return None


seen = run(BAR, [("b1", "type: 'base text: \"b1\" size: 60x40 offset: 0x0 color: 0.200.0")],
           [("right", right_click_bar), ("area", client_area), ("quit", choose_quit)])
g.check_equal(seen["right"], ['[[0 "File" "" [[0 "Open" "Ctrl+O" open] [1 ---] [2 "Quit" "" quit]]] '
                              '[1 "Edit & Go" "" edit] [2 "Odd" "Num Pad" odd]]', '[alt-down none "bar"]'],
              "the menu bar's items: accelerator texts, && as &, a separator's position")
g.check_equal(seen["quit"], ['[menu quit "bar"]'], "a submenu item chosen from the bar reports its own word")

# ---- A bar wider than its window ------------------------------------------------------------------
# The window grows to hold it. Until the window manager grants the width, GTK allocates the window
# at the width it has; the bar must not be laid out in less than its items take.

WIDE = " ".join('"Rather long title %d" t%d' % (i, i) for i in range(8))
r = g.run_zem("Zem []\nw: view/no-wait [size 80x40 button \"b\"] test-settle w/state/1\n"
              "w/menu: [\"File\" [\"Open\" open] %s] test-settle w/state/1\n"
              "print ['width w/size/x > 600]\n" % WIDE)
g.check_equal((r.returncode, r.stdout.split()), (0, ["width", "true"]),
              "a bar wider than its window (stderr: %r)" % r.stderr[-400:])
g.check_equal([l for l in r.stderr.splitlines() if "CRITICAL" in l or "WARNING" in l], [],
              "a bar wider than its window: stderr")

g.done()
