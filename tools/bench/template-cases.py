#!/usr/bin/env python3
"""Runs the export on templates written the way other tools write them and on damaged ones,
and prints a table: exit code, the message on standard error, wall time and the peak resident
memory of the export's process. Each stored workbook is opened in LibreOffice headless
(converted to .csv) and each of its XML parts parsed by a strict parser.

Usage: tools/bench/template-cases.py BUILD_DIR [WORK_DIR]
"""
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import xml.parsers.expat
import zipfile
import zlib

MAIN = b"http://schemas.openxmlformats.org/spreadsheetml/2006/main"


def read_parts(path):
    with zipfile.ZipFile(path) as z:
        return [(i.filename, z.read(i.filename)) for i in z.infolist() if not i.filename.endswith("/")]


def write_parts(path, parts, level=zipfile.ZIP_DEFLATED):
    with zipfile.ZipFile(path, "w", level) as z:
        for name, data in parts:
            z.writestr(zipfile.ZipInfo(name, (2026, 1, 1, 0, 0, 0)), data, compress_type=level)


def deflated(data):
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    return compressor.compress(data) + compressor.flush()


def raw_zip(path, entries):
    """A zip written by hand, so that names and sizes can be what no zip library writes.
    entries: (name, deflated bytes, crc, the size the headers claim)."""
    with open(path, "wb") as out:
        central = b""
        for name, data, crc, size in entries:
            offset = out.tell()
            fields = struct.pack("<HHHHHIIIHH", 20, 0, 8, 0, 0x5C21, crc, len(data), size, len(name), 0)
            out.write(b"PK\x03\x04" + fields + name + data)
            central += b"PK\x01\x02" + struct.pack("<H", 20) + fields + struct.pack("<HHHII", 0, 0, 0, 0, offset) + name
        start = out.tell()
        out.write(central)
        out.write(b"PK\x05\x06" + struct.pack("<HHHHIIH", 0, 0, len(entries), len(entries), len(central), start, 0))


def entries_of(parts):
    return [(n.encode(), deflated(d), zlib.crc32(d), len(d)) for n, d in parts]


def prefixed(xml, prefix):
    out = re.sub(rb"<(/?)([A-Za-z][\w.]*)(?=[\s/>])", lambda m: b"<" + m.group(1) + prefix + b":" + m.group(2), xml)
    return out.replace(b' xmlns="' + MAIN + b'"', b" xmlns:" + prefix + b'="' + MAIN + b'"')


def changed(parts, name, change):
    return [(n, change(d) if n == name else d) for n, d in parts]


def bomb_entry(inflated):
    """A first sheet that inflates to `inflated` bytes of blanks."""
    compressor = zlib.compressobj(9, zlib.DEFLATED, -15)
    head = b'<worksheet xmlns="' + MAIN + b'"><sheetData>'
    chunk = b" " * (1 << 20)
    body, crc = [compressor.compress(head)], zlib.crc32(head)
    for _ in range((inflated - len(head)) // len(chunk)):
        body.append(compressor.compress(chunk))
        crc = zlib.crc32(chunk, crc)
    body.append(compressor.flush())
    size = len(head) + (inflated - len(head)) // len(chunk) * len(chunk)
    return (b"xl/worksheets/sheet1.xml", b"".join(body), crc, size)


def strictly_parsed(path):
    """Every XML part well-formed to a namespace-aware parser, with no DOCTYPE."""
    with zipfile.ZipFile(path) as z:
        names = [i.filename for i in z.infolist()]
        if len(set(n.lower() for n in names)) != len(names):
            return "duplicate names"
        for name in names:
            if not (name.endswith(".xml") or name.endswith(".rels")):
                continue
            parser = xml.parsers.expat.ParserCreate(namespace_separator=" ")
            doctype = []
            parser.StartDoctypeDeclHandler = lambda *a: doctype.append(1)
            try:
                parser.Parse(z.read(name), True)
            except xml.parsers.expat.ExpatError as e:
                return f"{name}: {e}"
            if doctype:
                return f"{name}: DOCTYPE"
    return "ok"


def office_opens(path, work):
    """LibreOffice headless converts the first sheet to .csv: it opened the workbook."""
    profile = os.path.join(work, "profile")
    out = os.path.join(work, "csv")
    shutil.rmtree(out, ignore_errors=True)
    env = dict(os.environ, LC_ALL="ru_RU.UTF-8")
    env.pop("URE_BOOTSTRAP", None)
    subprocess.run(["soffice", "--headless", "--norestore", f"-env:UserInstallation=file://{profile}",
                    "--convert-to", "csv", "--outdir", out, path], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=120, start_new_session=True)
    csv = os.path.join(out, os.path.splitext(os.path.basename(path))[0] + ".csv")
    return os.path.exists(csv) and os.path.getsize(csv) > 0


def run_export(build, work, template, env=None):
    output = os.path.join(work, "report.xlsx")
    if os.path.exists(output):
        os.remove(output)
    command = [os.path.join(build, "bin", "lpu-report-export"), "--settings", os.path.join(work, "demo", "Reg.INI"),
               "--basis", "admission", "--from", "2026-01-01", "--to", "2026-01-31", "--output", output,
               "--template", template]
    # Measured by time(1): a child forked from this script would count the script's own memory.
    measure = os.path.join(work, "time.txt")
    child = subprocess.run(["/usr/bin/time", "-o", measure, "-f", "%e %M"] + command, stdout=subprocess.DEVNULL,
                           stderr=subprocess.PIPE, env=dict(os.environ, LC_ALL="C.UTF-8", **(env or {})))
    stderr = child.stderr.decode(errors="replace")
    measured = open(measure).read().split()[-2:]
    seconds, peak = float(measured[0]), int(measured[1]) / 1024
    code = child.returncode
    lines = [line for line in stderr.splitlines() if line.strip()]
    lines = [line for line in lines if not line.startswith("Command exited with non-zero status")]
    return code, (lines[-1] if lines else ""), seconds, peak, output


def main():
    build = os.path.abspath(sys.argv[1])
    work = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="lpu-template-cases-")
    os.makedirs(os.path.join(work, "demo"), exist_ok=True)
    shipped = os.path.join(build, "bin", "Отчёт ЛПУ.xlsx")
    if not os.path.exists(os.path.join(work, "demo", "Reg.INI")):
        subprocess.run([os.path.join(build, "bin", "lpu-demo-maker"), "--output", os.path.join(work, "demo"), "--stays",
                        "2000", "--last-day", "2026-12-31", "--ini", os.path.join(work, "demo", "Reg.INI")],
                       check=True, stdout=subprocess.DEVNULL)
    parts = read_parts(shipped)
    cases = []

    def case(name, make):
        path = os.path.join(work, re.sub(r"\W+", "-", name) + ".xlsx")
        make(path)
        cases.append((name, path, None))

    edited = ("xl/worksheets/sheet1.xml", "xl/worksheets/sheet2.xml", "xl/worksheets/sheet3.xml", "xl/workbook.xml",
              "xl/styles.xml")
    case("prefixed main namespace", lambda p: write_parts(p, [(n, prefixed(d, b"x") if n in edited else d) for n, d in parts]))
    case("mixed prefixes", lambda p: write_parts(p, changed(parts, "xl/worksheets/sheet1.xml", lambda d: d.replace(
        b"<worksheet ", b'<worksheet xmlns:y="' + MAIN + b'" ', 1).replace(
        b"</sheetData>", b'<y:row r="7" ht="20" customHeight="1"/></sheetData>'))))
    case("entity in a row", lambda p: write_parts(p, changed(parts, "xl/worksheets/sheet1.xml", lambda d: d.replace(
        b"<worksheet ", b"<!DOCTYPE worksheet [<!ENTITY r7 \"<row r='7'/>\">]><worksheet ", 1).replace(
        b"</sheetData>", b"&r7;</sheetData>"))))
    laughs = b"".join(b'<!ENTITY l%d "%s">' % (i, b"".join([b"&l%d;" % (i - 1)] * 10)) for i in range(1, 10))
    case("DOCTYPE (billion laughs)", lambda p: write_parts(p, changed(parts, "xl/sharedStrings.xml", lambda d: d.replace(
        b"<sst ", b'<!DOCTYPE sst [<!ENTITY l0 "lol">' + laughs + b"]><sst ", 1).replace(b"</sst>", b"<si><t>&l9;</t></si></sst>"))))
    case("duplicate part", lambda p: write_parts(p, [("xl/worksheets/sheet1.xml", b"")] + parts))

    case("climbing name ../../evil.txt", lambda p: raw_zip(p, entries_of(parts + [("../../evil.txt", b"evil")])))
    case("absolute name /x/evil.txt", lambda p: raw_zip(p, entries_of(parts + [("/x/evil.txt", b"evil")])))
    others = [(n, d) for n, d in parts if n != "xl/worksheets/sheet1.xml"]
    case("bomb: 2 MB inflating to 2 GiB", lambda p: raw_zip(p, entries_of(others) + [bomb_entry((2 << 30) - 1)]))
    case("lying header: 3.75 GB", lambda p: raw_zip(p, entries_of(others) + [
        (b"xl/worksheets/sheet1.xml", deflated(dict(parts)["xl/worksheets/sheet1.xml"]),
         zlib.crc32(dict(parts)["xl/worksheets/sheet1.xml"]), 3750000000)]))
    case("lying header: 100 bytes", lambda p: raw_zip(p, entries_of(others) + [
        (b"xl/worksheets/sheet1.xml", deflated(dict(parts)["xl/worksheets/sheet1.xml"]),
         zlib.crc32(dict(parts)["xl/worksheets/sheet1.xml"]), 100)]))
    big_rows = b"".join(b'<row r="%d" s="2" customFormat="1" ht="12.8"><c r="B%d" s="2"/><c r="C%d" s="2"/></row>' % (n, n, n)
                        for n in range(10, 520000))
    case("large template: 50 MB sheet of formatted rows", lambda p: write_parts(p, changed(
        parts, "xl/worksheets/sheet1.xml", lambda d: d.replace(b"</sheetData>", big_rows + b"</sheetData>"))))
    case("rows out of order", lambda p: write_parts(p, changed(parts, "xl/worksheets/sheet1.xml", lambda d: d.replace(
        b'<row r="1"', b'<row r="4"/><row r="1"', 1))))
    fifo = os.path.join(work, "fifo.xlsx")
    if not os.path.exists(fifo):
        os.mkfifo(fifo)
    cases.append(("FIFO as the template", fifo, None))
    # An institution's own .xlt: converted once, then its cached conversion cut short.
    own = os.path.join(work, "own.xlt")
    shutil.copy(os.path.join(build, "bin", "Отчёт ЛПУ.xlt"), own)
    with open(own, "ab") as f:
        f.write(b"\0" * 512)
    cache = os.path.join(work, "cache")
    shutil.rmtree(cache, ignore_errors=True)
    cases.append(("own .xlt, first run (converted)", own, {"XDG_CACHE_HOME": cache}))
    cases.append(("truncated cache", own, {"XDG_CACHE_HOME": cache}))

    print("| case | exit | message | s | peak MB | stored workbook |")
    print("|---|---|---|---|---|---|")
    for name, path, env in cases:
        if name == "truncated cache":
            folder = os.path.join(cache, "lpu-report", "templates")
            for entry in os.listdir(folder):
                entry = os.path.join(folder, entry)
                os.truncate(entry, os.path.getsize(entry) // 2)
        code, message, seconds, peak, output = run_export(build, work, path, env)
        stored = "none"
        if os.path.exists(output):
            stored = f"parses: {strictly_parsed(output)}; LibreOffice opens: {'yes' if office_opens(output, work) else 'NO'}"
        message = message.replace(work, "…").replace("|", "\\|")
        print(f"| {name} | {code} | {message} | {seconds:.2f} | {peak:.0f} | {stored} |", flush=True)


if __name__ == "__main__":
    main()
