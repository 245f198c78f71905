"""decode-url against python3's urllib.parse.urlsplit and unquote: for a table of URLs (user-info,
IP literals, ports, queries, fragments, mailto-like and file URLs, percent escapes) each part of the
result equals python3's, for the url! and for the same text as a string; encode-url of the result
gives the URL back when it holds no escape; ports above 65535 and of six digits are refused.
Escaped delimiters and "%" in each part: encode-url's text means the same parts to python3, and its
url! decodes to them again."""
import json
import os
import subprocess
import tempfile
from urllib.parse import unquote, urlsplit
from support.driver import ZEM_RUN, check, finish


URLS = [
    "http://example.com", "http://example.com/", "https://example.com/a/b/c.html",
    "ftp://u:p@host.example:8080/a/b.html?x=1#top", "http://user@h/p", "http://u:@h/",
    "http://[::1]/x", "http://[2001:db8::7]:8080/a?b#c", "http://h:0/", "http://h:65535/p",
    "http://h/?", "http://h/#", "http://h?q=1&r=2", "http://h#frag/with?marks", "http://h/a/b/",
    "mailto:user@example.com", "news:comp.lang.misc", "file:///etc/hosts", "file://host/share/x",
    "http://h%41st/p%20q/r%2Es?a%3Db#f%21", "http://h/~user/a-b_c.d", "svn+ssh://h/repo",
    "http://h/a;b=c/d,e", "http://h/a:b@c", "tel:+1-816-555-1212", "x-y.z://h:1/",
]

# Parts holding the characters that split a URL, and "%" before hex digits: each must stay escaped.
ESCAPED = [
    "http://h%40st/", "http://h%3Ast:81/", "http://h%2Fx%3Fy%23z/", "http://u%40v%2F%3F%23w@h/",
    "http://h/a%3Fb/c%23d", "http://h/a%2Fb", "http://h/p?q%23r%3Fs", "http://h/p#f%23g",
    "http://h/a%2541?q%2541#f%2541", "http://u%2541@h%2541/", "http://h/100%25", "s:x%3Fy%2541",
    "http://h/%E2%82%AC%20%3Fx",
]

with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "t.zem")
    script = """Zem []
parts-of: func [o] [
    reduce [form o/scheme o/user-info o/host o/port
        if o/path [form o/path] if o/target [form o/target] o/query o/fragment]
]
foreach u [""" + " ".join(json.dumps(u) for u in URLS) + """][
    ;-- the url! as the lexer reads it, its escapes decoded (a ";" would start a comment there)
    foreach v reduce [u either all [not find u ";"  url? x: attempt [load u]] [x][to url! u]][
        o: decode-url v
        print to-json/ascii either object? o [
            append parts-of o either any [find u "%" find u "["] [none][u = form encode-url o]
        ][none]
    ]
]
foreach u [http://h:123456/ http://h:65536/ http://h:99999/a "http://h:65536"][print mold decode-url u]
foreach u [""" + " ".join(json.dumps(u) for u in ESCAPED) + """][
    e: encode-url decode-url u
    print to-json/ascii form e
    print to-json/ascii parts-of decode-url e
]
"""
    with open(path, "w", encoding="utf-8") as f:
        f.write(script)
    r = subprocess.run([ZEM_RUN, path], cwd=tmp, capture_output=True, timeout=120, stdin=subprocess.DEVNULL)
    check("script", r.returncode == 0, r.stderr.decode(errors="replace"))
    out = r.stdout.decode().splitlines()
    def want(u):
        """python3's parts of a URL, as decode-url gives them (path and target joined)."""
        s = urlsplit(u)
        user, _, hostport = s.netloc.rpartition("@")
        host = hostport
        if s.port is not None or hostport.endswith(":"):
            host = hostport[: hostport.rfind(":")]
        return [s.scheme, unquote(user) if "@" in s.netloc else None,
                unquote(host) if u.split(":", 1)[1].startswith("//") else None, s.port,
                unquote(s.path) or None, unquote(s.query) if "?" in u.split("#")[0] else None,
                unquote(s.fragment) if "#" in u else None]

    def check_parts(label, got, u):
        g_path, g_target = got[4], got[5]
        joined = None if g_path is None and g_target is None else \
            ("" if g_path in (None, "./") else g_path) + (g_target or "")
        have = got[:4] + [joined] + got[6:8]
        for name, g, w in zip(("scheme", "user-info", "host", "port", "path", "query", "fragment"),
                              have, want(u)):
            check(f"{u} {name} ({label})", g == w, f"{g!r}, not {w!r}")

    for i, u in enumerate(URLS):
        for j, kind in enumerate(("string", "url!")):
            got = json.loads(out[2 * i + j]) if 2 * i + j < len(out) else "missing"
            if not isinstance(got, list):
                check(f"{u} as {kind}", False, f"refused: {got}")
                continue
            check_parts(kind, got, u)
            check(f"{u} encode-url ({kind})", got[8] is not False, "encode-url gave another URL")
    rest = out[2 * len(URLS):]
    check("ports", rest[:4] == ["none"] * 4, rest[:4])
    for i, u in enumerate(ESCAPED):
        lines = rest[4 + 2 * i: 6 + 2 * i]
        if len(lines) < 2:
            check(f"{u} encode-url", False, "missing")
            continue
        text, again = json.loads(lines[0]), json.loads(lines[1])
        check(f"{u} encode-url's text", want(text) == want(u), f"{text} splits as {want(text)}")
        check_parts("decoded again", again, u)

finish()
