#!/usr/bin/python3
"""The shipped template's .xlsx form without its sheet "Сводка", for measuring what the summary
costs: the same three sheets, styles and strings, and no fourth sheet, drawing or chart.
Usage: without-summary.py TEMPLATE.xlsx OUTPUT.xlsx"""
import posixpath
import re
import sys
import zipfile

SHEET = "Сводка"


def main(source, target):
    with zipfile.ZipFile(source) as package:
        parts = {name: package.read(name) for name in package.namelist()}
    workbook = parts["xl/workbook.xml"].decode()
    match = re.search(r'<sheet name="%s"[^>]*r:id="([^"]+)"[^>]*/>' % SHEET, workbook)
    if not match:
        sys.exit("no sheet %s in %s" % (SHEET, source))
    parts["xl/workbook.xml"] = workbook.replace(match.group(0), "").encode()
    rels = parts["xl/_rels/workbook.xml.rels"].decode()
    relationship = re.search(r'<Relationship Id="%s"[^>]*Target="([^"]+)"[^>]*/>' % match.group(1), rels)
    parts["xl/_rels/workbook.xml.rels"] = rels.replace(relationship.group(0), "").encode()
    # The sheet, and what its relationships lead to, recursively.
    dropped, pending = set(), [posixpath.normpath(posixpath.join("xl", relationship.group(1)))]
    while pending:
        part = pending.pop()
        if part in dropped or part not in parts:
            continue
        dropped.add(part)
        folder, name = posixpath.split(part)
        part_rels = posixpath.join(folder, "_rels", name + ".rels")
        if part_rels in parts:
            dropped.add(part_rels)
            for linked in re.findall(r'Target="([^"]+)"', parts[part_rels].decode()):
                pending.append(posixpath.normpath(posixpath.join(folder, linked)))
    types = parts["[Content_Types].xml"].decode()
    for part in dropped:
        types = re.sub(r'<Override PartName="/%s"[^>]*/>' % re.escape(part), "", types)
    parts["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for name, data in parts.items():
            if name not in dropped:
                out.writestr(name, data)


if __name__ == "__main__":
    main(*sys.argv[1:3])
