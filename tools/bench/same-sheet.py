#!/usr/bin/python3
"""Compares one sheet of two .xlsx workbooks cell by cell from a first row on: the values as
shown (shared and inline strings alike, numbers as numbers), in their rows and columns. Prints
"same N cells" or the first difference, and exits 1 when they differ. Workbooks stored by the
office and by the program's own writer compare the same way.

Usage: same-sheet.py A.xlsx B.xlsx SHEET FIRST_ROW   (rows count from 1)
"""
import re
import sys
import zipfile
from xml.etree import ElementTree

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
RELATION = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PACKAGE = "{http://schemas.openxmlformats.org/package/2006/relationships}"
ADDRESS = re.compile(r"([A-Z]+)(\d+)")


def sheet_part(package, name):
    relations = ElementTree.fromstring(package.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in relations.iter(PACKAGE + "Relationship")}
    workbook = ElementTree.fromstring(package.read("xl/workbook.xml"))
    for sheet in workbook.iter(MAIN + "sheet"):
        if sheet.get("name") == name:
            target = targets[sheet.get(RELATION + "id")].lstrip("/")
            return target if target.startswith("xl/") else "xl/" + target
    sys.exit(f"no sheet {name}")


def text_of(element):
    return "".join(t.text or "" for t in element.iter(MAIN + "t"))


def shared_strings(package):
    try:
        root = ElementTree.fromstring(package.read("xl/sharedStrings.xml"))
    except KeyError:
        return []
    return [text_of(si) for si in root.iter(MAIN + "si")]


def cells(path, name, first_row):
    with zipfile.ZipFile(path) as package:
        strings = shared_strings(package)
        root = ElementTree.fromstring(package.read(sheet_part(package, name)))
    found = {}
    for cell in root.iter(MAIN + "c"):
        column, row = ADDRESS.fullmatch(cell.get("r")).groups()
        if int(row) < first_row:
            continue
        kind = cell.get("t")
        value = cell.find(MAIN + "v")
        if kind == "inlineStr":
            shown = ("text", text_of(cell.find(MAIN + "is")))
        elif value is None:
            continue
        elif kind == "s":
            shown = ("text", strings[int(value.text)])
        elif kind == "str":
            shown = ("text", value.text or "")
        else:
            shown = ("number", float(value.text))
        if shown != ("text", ""):
            found[(int(row), column)] = shown
    return found


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__.strip())
    first, second = (cells(path, sys.argv[3], int(sys.argv[4])) for path in sys.argv[1:3])
    if first == second:
        print(f"same {len(first)} cells")
        return
    for key in sorted(set(first) | set(second)):
        if first.get(key) != second.get(key):
            print(f"differ at {key[1]}{key[0]}: {first.get(key)!r} against {second.get(key)!r}")
            break
    sys.exit(1)


if __name__ == "__main__":
    main()
