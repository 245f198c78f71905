"""alert under a window manager (gui-wm): a modal "Message" window showing the formed message,
closed by a click on OK or by Return, Escape, space and Ctrl+O; alert returns only then. A window
opened while the alert is up does not take its place: OK closes the alert itself and the window the
alert disabled is enabled again."""
import subprocess

import guitest as g

s = g.Script("""Zem []
seen: none
;-- Reports each alert window once, when its first event arrives
insert-event-func 'spy function [face event][
	w: either face/type = 'window [face][face/parent]
	if all [object? w  w/text = "Message"  not same? w seen][
		set 'seen w
		print ["shown" mold w/pane/1/text w/pane/1/size/x]
		b: w/pane/2
		print ["ok" b/text b/offset/x + (b/size/x / 2) b/offset/y + (b/size/y / 2)]
	]
	;-- "o" in the alert opens another window while the alert's loop runs
	if all [object? w  w/text = "Message"  event/type = 'key  event/key = #"o"][view/no-wait other]
	none
]
other: layout [title "Other" button "x"]
other/offset: 20x20
main: layout [title "Main" button "y"]
view/no-wait main
print "ready"
foreach way ["click" "Return" "Escape" "space" "ctrl+o"][
	print ["way" way]
	n: 2
	alert ["one" n way]
	print ["closed" main/enabled?]
]
alert "again"
print ["after" main/enabled? length? main/parent/pane  same? last main/parent/pane other]
""")
s.expect("ready")


def message_window():
    """The alert's window once it is mapped: a slow program may still list the last round's one,
    and focusing a window before it is mapped fails."""
    def mapped():
        for xid in g.search("^Message$"):
            info = subprocess.run(["xwininfo", "-id", str(xid)], capture_output=True, text=True).stdout
            if "IsViewable" in info:
                return xid
        return None

    xid = g.wait_for(mapped)
    if xid is None:
        raise AssertionError("the alert's window is not mapped")
    return xid


def ok_button(xid, at):
    """Clicks the OK button at its centre (the line "ok OK x y" the script printed)."""
    label, x, y = at.split()
    g.check_equal(label, "OK", "the button's text")
    g.client_geometry(xid)
    g.xdotool("mousemove", 0, 0)  # a move --sync to where the pointer already is waits for nothing
    g.click(xid, round(float(x)), round(float(y)))


for way in ["click", "Return", "Escape", "space", "ctrl+o"]:
    g.check_equal(s.expect("way"), way, "the next round starts")
    g.check_equal(s.expect("shown"), '"one 2 %s" 200' % way, "the message formed with spaces, 200 wide")
    at = s.expect("ok")
    xid = message_window()
    if way == "click":
        state = subprocess.run(["xprop", "-id", str(xid), "_NET_WM_STATE"], capture_output=True, text=True).stdout
        g.check("_NET_WM_STATE_MODAL" in state, "the alert is modal (%s)" % state.strip())
        ok_button(xid, at)
    else:
        g.key(xid, way)
    g.check_equal(s.expect("closed"), "true", "%s closes the alert and the main window is enabled again" % way)

g.check_equal(s.expect("shown"), '"again" 200', "the second alert is shown")
at = s.expect("ok")
xid = message_window()
g.key(xid, "o")
g.search("^Other$")
ok_button(xid, at)
g.check_equal(s.expect("after"), "true 2 true", "OK closed the alert, not the newer window, and enabled main")
out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "status (%s)" % err.strip())
g.done()
