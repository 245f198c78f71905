"""Twin of natives_table.zem: the same rows for python3, each operation written as a Python user
who cares about speed writes it, its loop in a function of its own; prints each row's name and
nanoseconds per turn."""
import ast
import base64
import sys
import time
from datetime import date, timedelta

L10 = "list(range(1, 11))"
A20 = "a20 = list(range(1, 21)); b20 = list(range(11, 31))"
LONG = "long = 'abcdefghij' * 100 + 'needle'"
ROWS = [
    # series
    ("append to block", 1000000, "b = []", "b.append(1)"),
    ("insert at head, remove", 300000, "b = [0] * 1000", "b.insert(0, 1); del b[0]"),
    ("pick from block", 2000000, "b = list(range(1, 1001))", "b[499]"),
    ("poke into block", 2000000, "b = list(range(1, 1001))", "b[499] = 7"),
    ("first of block", 2000000, "b = [1, 2, 3]", "b[0]"),
    ("length? of block", 2000000, "b = [1, 2, 3]", "len(b)"),
    ("copy block of 10", 1000000, "s10 = " + L10, "s10.copy()"),
    ("copy/part of block", 1000000, "b = list(range(1, 1001))", "b[:10]"),
    ("find integer in block", 100000, "b = list(range(1, 1001))", "b.index(900)"),
    ("select word in block", 300000,
     "kv = []\n    for i in range(1, 101): kv += ['k' + str(i), i]", "kv[kv.index('k50') + 1]"),
    ("reverse copy of 10", 1000000, "s10 = " + L10, "s10[::-1]"),
    ("append, take from head", 1000000, "q = [1, 2, 3, 4, 5]", "q.append(1); q.pop(0)"),
    ("append, take/last", 1000000, "q = [1, 2, 3, 4, 5]", "q.append(1); q.pop()"),
    ("sort 10 integers", 300000, "r10 = [5, 3, 9, 1, 7, 2, 8, 4, 6, 0]", "sorted(r10)"),
    ("foreach over 10 values", 300000, "s10 = " + L10 + "; t = 0", "for x in s10: t += x"),
    # strings
    ("append to string", 1000000, "s = ''", "s += 'ab'"),
    ("rejoin of 5 pieces", 500000, "a = 'item'; c = 'x'", "f'{a}-{42}: {c}'"),
    ("form integer", 1000000, "", "str(12345)"),
    ("to-integer of text", 1000000, "", "int('12345')"),
    ("trim", 500000, "", "'  hello world  '.strip()"),
    ("uppercase", 1000000, "", "'hello world'.upper()"),
    ("lowercase", 1000000, "", "'HELLO WORLD'.lower()"),
    ("uppercase non-ASCII", 500000, "", "'élan café'.upper()"),
    ("find in text", 100000, LONG, "long.lower().find('NEEDLE'.lower())"),
    ("find/case in text", 100000, LONG, "long.find('needle')"),
    ("replace first", 500000, "", "'a-b-c-de'.replace('-', '_', 1)"),
    ("replace/all", 300000, "", "'a-b-c-de'.replace('-', '_')"),
    ("split on a char", 300000, "", "'a,b,c,d,e'.split(',')"),
    ("copy/part of text", 1000000, LONG, "long[:10]"),
    ("pick from text", 2000000, LONG, "long[499]"),
    ("length? of text", 2000000, LONG, "len(long)"),
    ("equal? of text, any case", 1000000, "h = 'Hello World'; w = 'hello world'",
     "h.casefold() == w.casefold()"),
    ("strict-equal? of text", 1000000, "h = 'Hello World'; w = 'Hello World'", "h == w"),
    ("lesser? of text", 1000000, "a = 'abc'; c = 'abd'", "a < c"),
    ("mold text", 1000000, "", "repr('hi there')"),
    ("form block of 10", 300000, "s10 = " + L10, "' '.join(map(str, s10))"),
    ("pad", 500000, "", "'ab'.ljust(10)"),
    ("reverse copy of text", 1000000, "h = 'hello world'", "h[::-1]"),
    # sets
    ("unique of 20", 200000, "d20 = [1, 2, 3, 4, 5] * 2 + [6, 7, 8, 9, 10] * 2", "list(dict.fromkeys(d20))"),
    ("union of 20 and 20", 200000, A20, "list(dict.fromkeys(a20 + b20))"),
    ("intersect of 20 and 20", 200000, A20, "bs = set(b20); [x for x in dict.fromkeys(a20) if x in bs]"),
    ("exclude 20 from 20", 200000, A20, "bs = set(b20); [x for x in dict.fromkeys(a20) if x not in bs]"),
    ("difference of 20 and 20", 200000, A20, "list(set(a20) ^ set(b20))"),
    # maps
    ("put string key", 1000000, "m = {'k' + str(i): i for i in range(1, 1001)}", "m['k500'] = 1"),
    ("select string key", 1000000, "m = {'k' + str(i): i for i in range(1, 1001)}", "m.get('k500')"),
    ("put integer key", 1000000, "mi = {i: i for i in range(1, 1001)}", "mi[500] = 1"),
    ("select integer key", 1000000, "mi = {i: i for i in range(1, 1001)}", "mi.get(500)"),
    ("map path read", 1000000, "mw = {'k' + str(i): i for i in range(1, 1001)}", "mw['k500']"),
    ("map path set", 1000000, "mw = {'k' + str(i): i for i in range(1, 1001)}", "mw['k500'] = 1"),
    ("make map! of 10 pairs", 200000, "p10 = list(zip('abcdefghij', range(1, 11)))", "dict(p10)"),
    ("keys-of map of 100", 100000, "m100 = {i: i for i in range(1, 101)}", "list(m100)"),
    ("put, remove/key", 500000, "m = {}", "m['x'] = 1; del m['x']"),
    ("foreach over map of 10", 100000, "m10 = dict(zip('abcdefghij', range(1, 11))); t = 0",
     "for k, v in m10.items(): t += v"),
    # objects
    ("make object from prototype", 300000, "", "Proto(size=1)"),
    ("make object! from spec", 300000, "", "Obj3(1, 2, 3)"),
    ("object field read", 2000000, "o = Obj3(1, 2, 3)", "o.a"),
    ("object field set", 2000000, "o = Obj3(1, 2, 3)", "o.a = 5"),
    ("object method call", 1000000, "o = Obj3(1, 2, 3)", "o.get_a()"),
    ("words-of object", 500000, "o = Obj3(1, 2, 3)", "list(vars(o))"),
    ("get in object", 1000000, "o = Obj3(1, 2, 3)", "getattr(o, 'b')"),
    # dates
    ("date plus days", 1000000, "d0 = date(2000, 1, 1); days = timedelta(days=100)", "d0 + days"),
    ("date difference", 1000000, "d0 = date(2000, 1, 1); d1 = date(2026, 12, 15)", "(d1 - d0).days"),
    ("weekday of date", 1000000, "d0 = date(2000, 1, 1)", "d0.isoweekday()"),
    ("form date", 500000, "d0 = date(2000, 1, 1)", "str(d0)"),
    ("to-date of text", 300000, "", "date.fromisoformat('2026-12-15')"),
    # conversions
    ("to float! of integer", 2000000, "n = 42", "float(n)"),
    ("to integer! of float", 2000000, "f = 42.7", "int(f)"),
    ("load text of a block", 200000, "", "ast.literal_eval('[1, 2, 3]')"),
    ("mold integer", 1000000, "n = 12345", "repr(n)"),
    ("to char! of integer", 2000000, "n = 65", "chr(n)"),
    ("to binary! of text", 1000000, "", "'hello'.encode()"),
    ("to string! of binary", 1000000, "", "b'hello'.decode()"),
    ("enbase of text", 500000, "", "base64.b64encode('hello world'.encode())"),
    # control
    ("if", 2000000, "i = 7", "if i > 5: x = 1"),
    ("either", 2000000, "i = 7", "x = 1 if i > 5 else 2"),
    ("case of three", 1000000, "i = 7",
     "if i == 1: x = 1\n        elif i == 7: x = 7\n        else: x = 0"),
    ("switch on integer", 1000000, "i = 7", "if i == 1: x = 1\n        elif i == 7: x = 7"),
    ("switch on text", 1000000, "w = 'seven'",
     "if w == 'one': x = 1\n        elif w == 'two': x = 2\n        elif w == 'seven': x = 7"),
    ("while of 10 turns", 200000, "", "j = 0\n        while j < 10: j += 1"),
    ("repeat of 10 turns", 200000, "", "for j in range(1, 11): x = j"),
    ("function call, two arguments", 1000000, "", "add2(1, 2)"),
    ("function call with refinement", 1000000, "", "f(3, twice=True)"),
    ("try without error", 1000000, "",
     "try:\n            x = 1\n        except Exception:\n            pass"),
    ("try with an error", 100000, "zero = 0",
     "try:\n            1 / zero\n        except ZeroDivisionError:\n            pass"),
    ("catch and throw", 500000, "",
     "try:\n            raise Thrown(1)\n        except Thrown:\n            pass"),
    ("all of two", 2000000, "i = 7", "i > 5 and i < 10"),
    ("reduce of two", 1000000, "i = 7", "[i, i + 1]"),
    ("compose of three", 1000000, "i = 7", "['a', i, 'b']"),
]


class Proto:
    def __init__(self, name=None, size=0, tags=None):
        self.name = name
        self.size = size
        self.tags = tags


class Obj3:
    def __init__(self, a, b, c):
        self.a = a
        self.b = b
        self.c = c

    def get_a(self):
        return self.a


class Thrown(Exception):
    pass


def add2(a, b):
    return a + b


def f(a, twice=False):
    return a * 2 if twice else a


TEMPLATE = """
def row(turns):
    {setup}
    start = perf_counter()
    for _ in range(turns):
        {code}
    return perf_counter() - start
"""


def main():
    space = {"perf_counter": time.perf_counter, "ast": ast, "base64": base64, "date": date,
             "timedelta": timedelta, "Proto": Proto, "Obj3": Obj3, "Thrown": Thrown, "add2": add2,
             "f": f}
    for name, turns, setup, code in ROWS:
        exec(TEMPLATE.format(setup=setup or "pass", code=code), space)
        seconds = space["row"](turns)
        sys.stdout.write(f"{name}\t{int(seconds * 1e9 / turns)}\n")


main()
