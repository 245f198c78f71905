#!/usr/bin/env python3
"""Writes the refinements of every native and action by name, from the specs of their lists.

A call delivers its refinements in spec order (natives as the `r` array, actions through
ActionCall::has and refinement_arg); each native or action with refinements gets one enum naming
those positions: `append` gives `AppendRef { APPEND_PART, APPEND_ONLY, APPEND_DUP }`, the native
`do` gives `DoRef { DO_EXPAND, ... }`, `type?` gives `TypeQRef { TYPE_Q_WORD }`.

usage: gen_refinements.py NATIVES_DEF ACTIONS_DEF OUTPUT
"""
import re
import sys

ENTRY = re.compile(r'^ZEM_(NATIVE|ACTION)\(\d+, (\w+), "[^"]*", "([^"]*)"\)', re.M)


def enums(path):
    out = []
    with open(path, encoding="utf-8") as f:
        for _, name, spec in ENTRY.findall(f.read()):
            refinements = [t[1:] for t in spec.split() if t.startswith("/")]
            if not refinements:
                continue
            stem = name.rstrip("_")
            camel = "".join(part.capitalize() for part in stem.split("_"))
            prefix = stem.upper()
            members = ", ".join(f"{prefix}_{r.replace('-', '_').upper()}" for r in refinements)
            out.append(f"enum {camel}Ref : uint32_t {{ {members} }};")
    return out


def main():
    natives, actions, output = sys.argv[1:4]
    text = "\n".join([
        "// Written by tools/gen_refinements.py: the refinements of each native and action in spec order.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "namespace zem {",
        "",
        "// Actions (datatypes/actions.def).",
        *enums(actions),
        "",
        "// Natives (evaluator/natives_list.def).",
        *enums(natives),
        "",
        "}  // namespace zem",
        "",
    ])
    try:
        with open(output, encoding="utf-8") as f:
            if f.read() == text:
                return 0
    except OSError:
        pass
    with open(output, "w", encoding="utf-8") as f:
        f.write(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
