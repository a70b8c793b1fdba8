#!/usr/bin/env python3
"""Fails when a source file includes a header of a layer above its own, or when one of the
Qt-free layers includes a Qt header. The build already refuses most upward includes (each
layer's include folder holds only its own headers); this check also covers headers that no
build target compiles on their own, and says in one line which include is wrong.

    layers.py SOURCE_ROOT
"""
import pathlib
import re
import sys

# Bottom to top. A file may include its own layer and those below it.
LAYERS = ["base", "engine", "downloads", "app", "qtplatform", "gui", "programs"]
QT_FREE = {"base", "engine", "downloads", "app"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)


def layer_of(path):
    """The layer named by the first folder of an include path or of a path under src/."""
    first = path.split("/", 1)[0]
    return first if first in LAYERS else None


def problems(src):
    for file in sorted(src.rglob("*")):
        if file.suffix not in (".h", ".cpp", ".in"):
            continue
        own = layer_of(file.relative_to(src).as_posix())
        if own is None:
            yield f"{file}: not inside a layer folder ({', '.join(LAYERS)})"
            continue
        text = file.read_text(encoding="utf-8")
        for match in INCLUDE.finditer(text):
            quote, target = match.groups()
            line = text.count("\n", 0, match.start()) + 1
            if quote == '"':
                other = layer_of(target)
                if other is None:
                    yield f"{file}:{line}: \"{target}\" names no layer"
                elif LAYERS.index(other) > LAYERS.index(own):
                    yield f"{file}:{line}: {own} includes {other} (\"{target}\"), a layer above it"
            elif own in QT_FREE and re.match(r"Q[A-Za-z]", target):
                yield f"{file}:{line}: {own} is Qt-free but includes <{target}>"


def main():
    src = pathlib.Path(sys.argv[1]) / "src"
    found = list(problems(src))
    for p in found:
        print(p)
    if not any(src.rglob("*.cpp")):
        print(f"no sources under {src}")
        return 1
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
