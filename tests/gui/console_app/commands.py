"""The console's commands on the real program, in a folder of known names: ls and ll laid out
against a python3 twin of the column arithmetic, long names cut, an empty folder, a bad argument,
many columns, halt inside a loop, cd and pwd against os.getcwd(), expand printing and returning
the preprocessed block."""
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "support"))
import guitest as g
from app import App

HOME = os.environ["HOME"]
FOLDER = os.path.join(HOME, "names")
EMPTY = os.path.join(HOME, "empty")
os.makedirs(os.path.join(FOLDER, "sub"))
os.makedirs(EMPTY)
for n in ["a.txt", "b", "c" * 25, "d" * 19, "e.zem"]:
    open(os.path.join(FOLDER, n), "w").close()


def twin(names, cols, size_x):
    """The listing's lines: cols None = as many 22-wide columns as fit."""
    limit = size_x - 13
    if cols is None:
        n = max(1, limit // 22)
        width = 22 - n
    else:
        n = cols
        width = limit // n - n
    width = max(4, width)
    cut = max(1, width - 4)
    out, row = [], ""
    for i, name in enumerate(names, 1):
        if len(name) >= width:
            name = name[:cut] + "..."
        row += "\t" + name.ljust(width) + " "
        if i % n == 0:
            out.append(row)
            row = ""
    if row:
        out.append(row)
    return out


app = App()
app.line("system/console/size/x: 80 note {size} system/console/size/x")
app.line("change-dir %{0}/".format(FOLDER))
app.line("note {names} read %.")
for label, cmd in [("ls", "(ls)"), ("ll", "(ll)"), ("col10", "list-dir/col %. 10"), ("empty", "ls %{0}/".format(EMPTY))]:
    app.line('print "<%s>" %s print "</%s>"' % (label, cmd, label))
app.line("note {bad} try [ls 42]")
app.line("note {bad-dir} try [dir 42]")
app.line("repeat i 100000000 [if i = 3 [halt]]")
app.line("note {after-halt} 1 + 1")
app.line("expand [#macro sq: func [x][x * x] a: sq 3 #if 1 = 2 [no] b]")
app.line("cd %..")
app.line("pwd")
app.line("note {path} system/options/path")
code, lines, notes = app.finish(0)
g.check_equal(code, 0, "status")


def block(label):
    a = lines.index("<%s>" % label) if "<%s>" % label in lines else None
    return lines[a + 1:lines.index("</%s>" % label)] if a is not None else None


names = sorted(os.listdir(FOLDER))
size_x = int(notes.get("size", "0"))
g.check_equal(size_x, 80, "an 80-column console")
read = notes.get("names", "")
listed = [n.strip('%"') for n in read.strip("[]").split()]
g.check_equal(sorted(l.rstrip("/") for l in listed), names, "read gives the folder's names")
for label, cols in [("ls", None), ("ll", 1), ("col10", 10)]:
    g.check_equal(block(label), twin(listed, cols, size_x), label + " lays the names out")
g.check(any(("\t" + "c" * 15 + "...") in l for l in block("ls") or []), "a 25-character name cut to 15 and ...")
g.check_equal(block("empty"), [], "an empty folder prints nothing")
for label in ["bad", "bad-dir"]:
    g.check("id: 'expect-arg arg1: 'list-dir arg2: integer! arg3: 'dir" in notes.get(label, ""),
            label + ": expect-arg naming list-dir and dir: " + notes.get(label, ""))
at = lines.index(">> expand [#macro sq: func [x][x * x] a: sq 3 #if 1 = 2 [no] b]") + 1
g.check_equal(lines[at:at + 2], ["[a: 9 b]", "== [a: 9 b]"], "expand prints the expanded block and returns it")
g.check("(halted)" in lines and notes.get("after-halt") == "2", "halt in a loop: (halted), the console stays")
g.check_equal(notes.get("path"), "%" + HOME + "/", "cd %.. goes to the parent folder")
g.check("%" + HOME + "/" in lines, "pwd prints the folder molded")
g.done()
