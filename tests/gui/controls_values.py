"""Sliders, progress bars, scrollers, calendars and areas: the value a face's data and selected give
the widget, what a real click gives back to the face (with its `change`), and the edge cases of
each: vertical ranges counting from the bottom, a zero range reading 0 (never NaN), years clamped
to the calendar's, a text past 32 KiB, the selection of a second line, scroll bars only when the
text does not fit."""
import datetime

import guitest as g
from controls_fixture import Controls

LONG_LINE = "x" * 300
TODAY = datetime.date.today().day
FACES = [
    ("sv", "type: 'slider data: 25%", (10, 10), (20, 200)),
    ("sh", "type: 'slider data: 25%", (40, 10), (200, 20)),
    ("s0", "type: 'slider data: 0.5", (250, 10), (0, 0)),
    ("pv", "type: 'progress data: 50%", (250, 40), (20, 100)),
    ("ph", "type: 'progress data: 0.3", (280, 40), (100, 20)),
    ("sc", "type: 'scroller", (40, 40), (200, 16)),
    ("sz", "type: 'scroller selected: 30%", (40, 70), (200, 16)),
    ("cal", "type: 'calendar data: 1-Jan-1500", (10, 220), (250, 180)),
    ("cal2", "type: 'calendar", (270, 220), (250, 180)),
    ("ar", "type: 'area text: \"a^/b\" selected: 3x3", (40, 100), (120, 50)),
    ("ar2", "type: 'area text: append/dup copy \"\" \"abcdefghi^/\" 4000", (170, 100), (70, 50)),
    ("ar3", "type: 'area text: \"fits\"", (400, 10), (100, 50)),
    ("ar4", "type: 'area text: \"%s\"" % LONG_LINE, (400, 70), (100, 60)),
]

c = Controls(FACES, size=(540, 420))


def calendar_end(side, date, shown, arrows, beyond, key, moved):
    """The mouse keeps to the calendar's years as its keys do: at `date`, the first or last day it
    holds, the month and the year arrows at `arrows` (dx), and a day of the month beyond at `beyond`
    (dx, dy), leave the month shown and choose nothing; `key` then moves from the day chosen."""
    stays = [("cal/data", date), ("test-control cal", shown)]
    clicked = lambda dx, dy=12: lambda: c.click("cal", dx=dx, dy=dy)
    cases = [("calendar at its %s day" % side, "cal/data: " + date, [], stays[1:])]
    cases += [("the %s's arrow in the %s %s" % (what, side, what), clicked(dx), [], stays)
              for what, dx in zip(("month", "year"), arrows)]
    cases.append(("a day of the month beyond the %s" % side, clicked(*beyond), [], stays))
    cases.append(("%s from the %s day" % (key, side), lambda: c.keys(key), ["[change cal]"],
                  [("cal/data", moved[0]), ("test-control cal", moved[1])]))
    return cases


# (what, action, expected events, [(expression, molded value)])
CASES = [
    ("vertical slider", None, [], [("test-control sv", "[50 0 200 0 true true]")]),
    ("horizontal slider", None, [], [("test-control sh", "[50 0 200 0 false false]")]),
    ("slider set by the script", "sv/data: 0.75", [], [("test-control sv", "[150 0 200 0 true true]")]),
    ("a click near the top of a vertical slider", lambda: c.click("sv", dy=12), ["[change sv]"],
     [("sv/data > 0.85", "true"), ("float? sv/data", "true")]),
    ("a click near the right of a horizontal slider", lambda: c.click("sh", dx=185), ["[change sh]"],
     [("sh/data > 85%", "true"), ("percent? sh/data", "true")]),
    ("a slider of no size", "test-read-value s0", [], [("s0/data", "0.0")]),
    ("vertical progress", None, [], [("test-control pv", "[500 true true]")]),
    ("horizontal progress", None, [], [("test-control ph", "[300 false false]")]),
    ("progress set by the script", "ph/data: 80%", [], [("test-control ph", "[800 false false]")]),
    ("scroller without selected", None, [], [("sc/selected", "10%"), ("sc/data", "0.0"),
                                             ("test-control sc", "[0 0 110 10 false false]")]),
    ("scroller with selected", None, [], [("test-control sz", "[0 0 130 30 false false]")]),
    ("scroller set by the script", "sc/data: 0.5", [], [("test-control sc", "[50 0 110 10 false false]")]),
    ("scroller page set by the script", "sc/selected: 20%", [], [("test-control sc", "[50 0 120 20 false false]")]),
    ("a click on the scroller's trough", lambda: c.click("sc", dx=190), ["[change sc]"],
     [("sc/data", "0.51"), ("sc/selected", "20%")]),
    ("a scroller of no range", "so: make scroller! [parent: sz vertical?: false] so/page-size: 1 so/max-size: 1 "
     "test-read-value sz", [], [("sz/data", "0.0"), ("sz/selected", "0%")]),
    ("calendar before its first year", None, [], [("test-control cal", "[1601 1 1]"), ("cal/data", "1-Jan-1500")]),
    ("calendar set by the script", "cal/data: 15-Mar-2020", [], [("test-control cal", "[2020 3 15]")]),
    ("a click on a day", lambda: c.click("cal", dx=125, dy=100), ["[change cal]"],
     [("t: test-control cal  cal/data = make date! reduce [t/3 t/2 t/1]", "true"), ("cal/data <> 15-Mar-2020", "true")]),
    # Browsing months keeps the chosen date and makes no event; the arrows choose from the chosen
    # day, each a `change` carrying it; Space chooses nothing new.
    ("calendar to browse from", "cal/data: 14-Dec-2026", [], [("test-control cal", "[2026 12 14]")]),
    ("the next month's arrow", lambda: c.click("cal", dx=92, dy=12), [],
     [("cal/data", "14-Dec-2026"), ("test-control cal", "[2027 1 0]")]),
    ("the previous month's arrow", lambda: c.click("cal", dx=7, dy=12), [],
     [("cal/data", "14-Dec-2026"), ("test-control cal", "[2026 12 14]")]),
    ("Right from the chosen day", lambda: c.keys("Right"), ["[change cal]"], [("cal/data", "15-Dec-2026")]),
    ("Space on the chosen day", lambda: c.keys("space"), [], [("cal/data", "15-Dec-2026")]),
    ("Down a week into the next year", lambda: c.keys("Down", "Down", "Down"),
     ["[change cal]", "[change cal]", "[change cal]"], [("cal/data", "5-Jan-2027"), ("test-control cal", "[2027 1 5]")]),
    ("a click on a day of the month before", lambda: c.click("cal", dx=20, dy=55), ["[change cal]"],
     [("cal/data", "27-Dec-2026"), ("test-control cal", "[2026 12 27]")]),
    *calendar_end("last", "31-Dec-9999", "[9999 12 31]", (92, 242), (225, 122), "Up", ("24-Dec-9999", "[9999 12 24]")),
    ("the next month and year by GTK's keys in the last month", lambda: c.keys("ctrl+Right", "ctrl+Down"), [],
     [("cal/data", "24-Dec-9999"), ("test-control cal", "[9999 12 24]")]),
    *calendar_end("first", "1-Jan-1601", "[1601 1 1]", (7, 193), (20, 55), "Down", ("8-Jan-1601", "[1601 1 8]")),
    ("calendar without a date", None, [], [("cal2/data = now/date", "true")]),
    # Its first click on a day of the month shown chooses: a day of the second row (2nd to 14th)
    # late in the month, of the fourth (16th to 28th) early in it, never today.
    ("the first click on a calendar without a date", lambda: c.click("cal2", dx=125, dy=118 if TODAY <= 15 else 76),
     ["[change cal2]"], [("t: test-control cal2  cal2/data = make date! reduce [t/3 t/2 t/1]", "true"),
                         ("cal2/data <> now/date", "true")]),
    ("area selection on the second line", None, [], [("test-control ar", "[3 2 3 false false]")]),
    ("area selection set by the script", "ar/selected: 1x2", [], [("test-control ar", "[3 0 2 false false]")]),
    ("an area past 32 KiB", None, [], [("first test-control ar2", "40000"), ("pick test-control ar2 5", "true")]),
    ("an area whose text fits", None, [], [("skip test-control ar3 3", "[false false]")]),
    ("an area of one long line", None, [], [("skip test-control ar4 3", "[true false]")]),
    ("typing into an area", lambda: (c.click("ar", dx=60, dy=30), c.keys("ctrl+End"), c.type("c")),
     ["[change ar]"], [("ar/text", '"a^/bc"')]),
]

for what, action, want_events, facets in CASES:
    if callable(action):
        action()
        events = c.events()
    else:
        events = c.ask(action or "none")[0]
    events = [e for e in events if not e.startswith(("[focus", "[unfocus", "[key", "[select"))]
    g.check_equal(events, want_events, what + ": events")
    for expr, want in facets:
        g.check_equal(c.value(expr), want, "%s: %s" % (what, expr))
c.finish()
g.done()
