#!/usr/bin/python3
# Prints what a reader other than LibreOffice reads from one sheet of an .xlsx, one line a
# cell: "row<TAB>column<TAB>kind<TAB>value", kind date (the day, YYYY-MM-DD), number or text
# (as JSON, so that a line stays a line).
#   read-cells.py openpyxl FILE SHEET   openpyxl's own reading
#   read-cells.py gnumeric FILE SHEET   gnumeric's: ssconvert turns it into .ods, whose cells
#                                       say gnumeric's day for each date cell
import datetime
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile


def line(row, column, kind, value):
    text = json.dumps(value, ensure_ascii=False) if kind == "text" else value
    print(f"{row}\t{column}\t{kind}\t{text}")


def openpyxl_cells(path, sheet):
    import openpyxl

    book = openpyxl.load_workbook(path, read_only=True)
    for row in book[sheet].iter_rows():
        for cell in row:
            value = getattr(cell, "value", None)
            if value is None:
                continue
            if isinstance(value, datetime.datetime):
                line(cell.row, cell.column, "date", value.date().isoformat())
            elif isinstance(value, datetime.date):
                line(cell.row, cell.column, "date", value.isoformat())
            elif isinstance(value, (int, float)):
                line(cell.row, cell.column, "number", repr(value))
            else:
                line(cell.row, cell.column, "text", str(value))


TABLE = "urn:oasis:names:tc:opendocument:xmlns:table:1.0"
OFFICE = "urn:oasis:names:tc:opendocument:xmlns:office:1.0"
TEXT = "urn:oasis:names:tc:opendocument:xmlns:text:1.0"


def paragraph_text(element):
    out = element.text or ""
    for child in element:
        tag = child.tag.split("}")[1]
        if tag == "s":
            out += " " * int(child.get(f"{{{TEXT}}}c", "1"))
        elif tag == "tab":
            out += "\t"
        elif tag == "line-break":
            out += "\n"
        else:
            out += paragraph_text(child)
        out += child.tail or ""
    return out


def gnumeric_cells(path, sheet):
    with tempfile.TemporaryDirectory() as folder:
        ods = os.path.join(folder, "read.ods")
        subprocess.run(["ssconvert", path, ods], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        with zipfile.ZipFile(ods) as package:
            root = ET.fromstring(package.read("content.xml"))
    for table in root.iter(f"{{{TABLE}}}table"):
        if table.get(f"{{{TABLE}}}name") != sheet:
            continue
        row_number = 0
        for row in table.iter(f"{{{TABLE}}}table-row"):
            rows = int(row.get(f"{{{TABLE}}}number-rows-repeated", "1"))
            column = 0
            for cell in row:
                if cell.tag not in (f"{{{TABLE}}}table-cell", f"{{{TABLE}}}covered-table-cell"):
                    continue
                repeat = int(cell.get(f"{{{TABLE}}}number-columns-repeated", "1"))
                kind = cell.get(f"{{{OFFICE}}}value-type")
                for r in range(rows if kind else 0):
                    for c in range(repeat):
                        where = (row_number + r + 1, column + c + 1)
                        if kind == "date":
                            line(*where, "date", cell.get(f"{{{OFFICE}}}date-value")[:10])
                        elif kind in ("float", "percentage", "currency"):
                            line(*where, "number", cell.get(f"{{{OFFICE}}}value"))
                        elif kind == "string":
                            paragraphs = cell.findall(f"{{{TEXT}}}p")
                            line(*where, "text", "\n".join(paragraph_text(p) for p in paragraphs))
                column += repeat
            row_number += rows


reader, path, sheet = sys.argv[1:4]
{"openpyxl": openpyxl_cells, "gnumeric": gnumeric_cells}[reader](path, sheet)
