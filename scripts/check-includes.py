#!/usr/bin/env python3
"""One-way libraries: every project include must follow the README's table of folders.

Reads the table under the README's "## Architecture" heading (a row per folder: the folder in
backticks in the first column, the folders it may use in backticks in the third; "everything"
there allows any folder), then reads every #include of every source file of the tree and fails,
naming the file, the line and the include, on an edge the table does not allow. A source file in
a folder the table does not name fails too, so a new folder gets its row before its first file.

  scripts/check-includes.py [tree root]        exit 0 when every edge is allowed

The include paths of the build stay as they are (rooted at the tree's top): this check is what
keeps a wrong include from compiling quietly.
"""
import os
import re
import sys

SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".inc", ".mm")
SKIPPED_TOP = {"build", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^">]+)[">]')
ROW = re.compile(r"^\|(.*)\|\s*$")
BACKTICKED = re.compile(r"`([^`]+)`")


def read_table(readme):
    """Returns {folder: set of folders it may use, or None for everything}."""
    allowed = {}
    in_section = False
    with open(readme, encoding="utf-8") as f:
        for line in f:
            if line.startswith("## "):
                in_section = line.strip().lower().startswith("## architecture")
                continue
            if not in_section:
                continue
            m = ROW.match(line.strip())
            if not m:
                continue
            cells = [c.strip() for c in m.group(1).split("|")]
            if len(cells) < 3:
                continue
            folders = BACKTICKED.findall(cells[0])
            if not folders:
                continue  # the header and its rule
            uses = cells[2]
            may = None if "everything" in uses.lower() else {u.rstrip("/") for u in BACKTICKED.findall(uses)}
            for folder in folders:
                allowed[folder.rstrip("/")] = may
    return allowed


def folder_of(path, folders):
    """The longest table folder that holds the tree-relative path, else None."""
    best = None
    for folder in folders:
        if (path == folder or path.startswith(folder + "/")) and (best is None or len(folder) > len(best)):
            best = folder
    return best


def resolve(root, including, target, quoted, folders):
    """The tree-relative path an include names, or None for one from outside the tree."""
    if quoted:
        beside = os.path.normpath(os.path.join(os.path.dirname(including), target))
        if os.path.isfile(os.path.join(root, beside)) and not beside.startswith(".."):
            return beside
    rooted = os.path.normpath(target)
    if folder_of(rooted, folders) and (quoted or os.path.exists(os.path.join(root, rooted))):
        return rooted
    return None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
    readme = os.path.join(root, "README.md")
    if not os.path.isfile(readme):
        print(f"check-includes: no README.md in {root}")
        return 2
    allowed = read_table(readme)
    if not allowed:
        print(f"check-includes: no architecture table in {readme}")
        return 2
    folders = list(allowed)
    faults = []
    files = 0
    edges = 0
    for top in sorted(os.listdir(root)):
        if top in SKIPPED_TOP or top.startswith(".") or not os.path.isdir(os.path.join(root, top)):
            continue
        for dirpath, dirnames, filenames in os.walk(os.path.join(root, top)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith(SOURCE_SUFFIXES):
                    continue
                path = os.path.relpath(os.path.join(dirpath, name), root)
                here = folder_of(path, folders)
                if here is None:
                    faults.append(f"{path}: its folder has no row in the README's architecture table")
                    continue
                files += 1
                may = allowed[here]
                with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        m = INCLUDE.match(line)
                        if not m:
                            continue
                        target = resolve(root, path, m.group(2), m.group(1) == '"', folders)
                        if target is None:
                            continue
                        there = folder_of(target, folders)
                        if there is None or there == here:
                            continue
                        edges += 1
                        if may is not None and there not in may:
                            close = '"' if m.group(1) == '"' else ">"
                            faults.append(f"{path}:{number}: {here} may not include {there}: "
                                          f"#include {m.group(1)}{m.group(2)}{close}")
    if files == 0:
        print(f"check-includes: no source files under {root}")
        return 2
    for fault in faults:
        print(fault)
    print(f"check-includes: {files} files, {edges} includes across folders, {len(faults)} not allowed "
          f"(the table is the README's architecture section)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
