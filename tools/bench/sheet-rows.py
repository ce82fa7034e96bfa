#!/usr/bin/python3
"""Prints, for each sheet of an .xlsx workbook, the number of rows with a value at or below a
first data row: "name rows" lines, the name in UTF-8. Both the program's and the peer's
workbooks are counted the same way, so the two can be compared.

Usage: sheet-rows.py FILE.xlsx SHEET=FIRST_ROW ...   (rows count from 1)
"""
import re
import sys
import zipfile
from xml.etree import ElementTree

MAIN = "{http://schemas.openxmlformats.org/spreadsheetml/2006/main}"
RELATION = "{http://schemas.openxmlformats.org/officeDocument/2006/relationships}"
PACKAGE = "{http://schemas.openxmlformats.org/package/2006/relationships}"
# A row and what it holds; a cell with a value has a <v> (numbers, dates, shared strings) or
# an inline string.
ROW = re.compile(rb'<row\b[^>]*?\br="(\d+)"[^>]*?(?:/>|>(.*?)</row>)', re.DOTALL)
VALUE = re.compile(rb"<v>|<is>")


def sheet_parts(package):
    """Sheet name -> the part that holds its cells."""
    relations = ElementTree.fromstring(package.read("xl/_rels/workbook.xml.rels"))
    targets = {r.get("Id"): r.get("Target") for r in relations.iter(PACKAGE + "Relationship")}
    workbook = ElementTree.fromstring(package.read("xl/workbook.xml"))
    parts = {}
    for sheet in workbook.iter(MAIN + "sheet"):
        target = targets[sheet.get(RELATION + "id")].lstrip("/")
        parts[sheet.get("name")] = target if target.startswith("xl/") else "xl/" + target
    return parts


def rows_with_values(xml, first_row):
    return sum(1 for m in ROW.finditer(xml) if int(m.group(1)) >= first_row and m.group(2) and VALUE.search(m.group(2)))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__.strip())
    with zipfile.ZipFile(sys.argv[1]) as package:
        parts = sheet_parts(package)
        for wanted in sys.argv[2:]:
            name, first_row = wanted.rsplit("=", 1)
            count = rows_with_values(package.read(parts[name]), int(first_row)) if name in parts else "missing"
            print(f"{name} {count}")


if __name__ == "__main__":
    main()
