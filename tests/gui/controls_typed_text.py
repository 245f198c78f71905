"""The text a user types into a field, area or drop-down is the face's own, however the face was
made: the script's in-place changes of face/text (`clear`, `append`, `insert`) reach the control,
and the next keys typed land in what the script left. The "clear the entry after Add" and "Cancel
clears the form" idioms of every form, for each edit control made with and without a text."""
import guitest as g

# (name, layout spec) of the faces typed into
FACES = [
    ("f1", "field"),
    ("f2", 'field ""'),
    ("a1", "area 120x40"),
    ("a2", 'area "" 120x40'),
    ("d1", 'drop-down data ["one" "two"]'),
    ("d2", 'drop-down "" data ["one" "two"]'),
]

s = g.Script("Zem []\nview/no-wait layout [\n%s\n]\ntest-drawn f1/state/1\nprint [\"ready\" test-xid f1/parent/state/1]\n%s"
             % ("\n".join("%s: %s return" % (n, spec) for n, spec in FACES), g.EVAL_LOOP))
xid = int(s.expect("ready"))


def typed(name, keys):
    """Focuses the face from the script, then types the keys into it as a user does."""
    s.eval("set-focus %s  test-settle %s/parent/state/1" % (name, name))
    g.type_text(xid, keys)
    # every key has reached the face once its text ends with the last one typed
    g.wait_for(lambda: s.eval("%s/text" % name).endswith(keys[-1] + '"'))


def both(name):
    """face/text and GTK's own text of the face, molded."""
    return s.eval("test-settle %s/parent/state/1 reduce [%s/text test-native-text %s]" % (name, name, name))


for name, spec in FACES:
    what = "%s (%s)" % (name, spec)
    typed(name, "milk")
    g.check_equal(both(name), '["milk" "milk"]', what + ": typed")
    # the entry is cleared after Add, and the user types the next item
    s.eval("clear %s/text" % name)
    g.check_equal(both(name), '["" ""]', what + ": cleared by the script")
    typed(name, "eggs")
    g.check_equal(both(name), '["eggs" "eggs"]', what + ": typed after the clear")
    s.eval('append %s/text "!"' % name)
    g.check_equal(both(name), '["eggs!" "eggs!"]', what + ": appended to by the script")
    s.eval('insert %s/text ">"' % name)
    g.check_equal(both(name), '[">eggs!" ">eggs!"]', what + ": inserted into by the script")

# the text an item picked by the script put in a drop-down is the face's own too
s.eval("d1/selected: 2")
g.check_equal(both("d1"), '["two" "two"]', "d1: an item picked by the script")
s.eval("clear d1/text")
g.check_equal(both("d1"), '["" ""]', "d1: the picked item's text cleared by the script")

# Cancel clears the form: every face typed into shows the empty text
names = [n for n, _ in FACES]
s.eval("foreach f reduce [%s][clear f/text]" % " ".join(names))
for name in names:
    g.check_equal(both(name), '["" ""]', name + ": cleared with the form")

out, err = s.finish()
g.check_equal(s.proc.returncode, 0, "script status (%s)" % err.strip()[-400:])
g.done()
