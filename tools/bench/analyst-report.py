#!/usr/bin/python3
"""The manager's report as an analyst would script it instead of using the program: Qt's
Firebird driver, the program's own statements, the look-ups prepared once with a bound key,
the values written into a plain workbook in xlsxwriter's constant-memory mode, at the same
rows and columns as the program's sheets. The benchmark's peer.

Usage: analyst-report.py --settings Reg.INI --basis admission|discharge
                         --from YYYY-MM-DD --to YYYY-MM-DD --output FILE.xlsx
"""
import argparse
import configparser
import datetime

import xlsxwriter
from PyQt6.QtCore import QCoreApplication
from PyQt6.QtSql import QSqlDatabase, QSqlQuery

STAYS = (
    " Select k.nom,h.nom_h,h.date_pos,h.date_vip,k.nom,k.Fam,k.Imja,k.otch,k.vozr,h.pr_end,h.mesto_lech, "
    "lpu.Name as LPU,rai.Name as Raion,k.nas_punkt,k.adres, doc.fam as Fam_vr,doc.Nam as Nam_vr,doc.Otch as "
    "Otch_vr,h.vpervye, reg.Name as REGIM,res.name as result,ish.name as ishod from hist_bol h join karta k on "
    "h.nom=k.nom left join sp_lpu lpu on k.kod_lpu=lpu.kod_lpu left join sp_raion rai on k.cod_raion=rai.cod_raion "
    "left join sp_vr doc on h.cod_vr=doc.cod_vr left join sp_regim reg on h.n_reg=reg.n_reg left join sp_result res "
    "on h.cod_res=res.cod_res left join sp_ishod ish on h.cod_ish=ish.cod_ish "
    "Where {date} between '{start}' and '{end}' Order By {date},k.Fam,k.Imja,k.otch")
EXAMS = (
    " Select k.nom,k.Fam,k.Imja,k.otch,k.vozr, lpu.Name as LPU,rai.Name as Raion,k.nas_punkt,k.adres, "
    "o.date_obsled,i.Name as obsl1,i2.name as obsl2,o.vrach from Karta k left join sp_lpu lpu on "
    "k.kod_lpu=lpu.kod_lpu left join sp_raion rai on k.cod_raion=rai.cod_raion join obsled o on o.nom=k.nom join "
    "sp_issled i on o.n_issl=i.n_issl join sp_issled2 i2 on o.n_issl2=i2.n_issl2 Where o.date_obsled between "
    "'{start}' and '{end}' Order By o.date_obsled,k.Fam,k.Imja,k.otch")
LAB = (
    " Select isl.n_lissl,isl.name as Issled,lpu.Name as LPU,o.name as OTD,f.name as FIN,count(*) as kol from "
    "ISSLED i left join sp_lpu lpu on i.cod_lpu=lpu.cod_lpu left join sp_otd o on i.cod_otd=o.cod_otd left join "
    "sp_lab_issled isl on i.n_lissl=isl.n_lissl left join sp_ist_fin f on i.n_ifin=f.n_ifin Where i.dat_rezult "
    "between '{start}' and '{end}' Group by isl.n_lissl,isl.name,lpu.Name,o.name,f.name Order By isl.n_lissl")
DIAGNOSES = "Select d7.kod,d7.Name from diag_pacien dp join diag7 d7 on dp.nom7=d7.nom7 Where dp.nom=?"
SIGNS = "Select s.name from priz_bol p,sp_priz_bol s Where p.n_prbol=s.n_prbol and p.nom_h=?"

FIRST_TIME = {0: "впервые", 1: "повторно"}
FINISHED = {0: "не закончен", 1: "закончен"}


def run(query, text):
    if not query.exec(text):
        raise SystemExit(f"analyst-report: {query.lastError().text()}")
    return query


def rows(query):
    """Each row as a dict of lower-case column names; NULL is None (the driver gives 0 for it)."""
    record = query.record()
    names = list(enumerate(record.fieldName(i).lower() for i in range(record.count())))
    while query.next():
        yield {name: None if query.isNull(i) else query.value(i) for i, name in names}


def open_database(name, path, user, role):
    """One database in one read transaction for the whole report: a statement prepared in a
    transaction cannot outlive it."""
    db = QSqlDatabase.addDatabase("QIBASE", name)
    db.setDatabaseName(path)
    db.setUserName(user)
    db.setConnectOptions(f"ISC_DPB_LC_CTYPE=WIN1251;ISC_DPB_SQL_ROLE_NAME={role}")
    if not db.open():
        raise SystemExit(f"analyst-report: {path}: {db.lastError().text()}")
    db.transaction()
    return db


def new_query(db, prepared_text=None):
    query = QSqlQuery(db)
    query.setForwardOnly(True)
    if prepared_text and not query.prepare(prepared_text):
        raise SystemExit(f"analyst-report: {query.lastError().text()}")
    return query


class Clinic:
    """A clinical database with its look-ups prepared once and the diagnoses read so far."""

    def __init__(self, name, path, user, role):
        self.db = open_database(name, path, user, role)
        self.diagnoses_query = new_query(self.db, DIAGNOSES)
        self.signs_query = new_query(self.db, SIGNS)
        self.diagnoses_by_patient = {}
        found = run(new_query(self.db), "Select name from recv_st")
        self.institution = found.value(0) if found.next() else ""

    def look_up(self, query, key):
        query.bindValue(0, key)
        if not query.exec():
            raise SystemExit(f"analyst-report: {query.lastError().text()}")
        width, found = query.record().count(), []
        while query.next():
            found.append([query.value(i) or "" for i in range(width)])
        return found

    def diagnoses(self, patient):
        if patient not in self.diagnoses_by_patient:
            found = self.look_up(self.diagnoses_query, patient)
            self.diagnoses_by_patient[patient] = (", ".join(k for k, _ in found), ", ".join(n for _, n in found))
        return self.diagnoses_by_patient[patient]

    def signs(self, stay):
        return ", ".join(name for (name,) in self.look_up(self.signs_query, stay))


def text(value):
    return "" if value is None else str(value)


def address(row):
    return f"{text(row['nas_punkt'])} {text(row['adres'])}"


class Sheet:
    """One sheet written row by row from column B, as the program's sheets are."""

    def __init__(self, book, name, header_row, first_row, header, date_format):
        self.sheet = book.add_worksheet(name)
        self.sheet.write_string(header_row, 1, header)
        self.row = first_row
        self.date_format = date_format

    def add(self, values):
        for column, value in enumerate(values, start=1):
            if value is None or value == "":
                continue
            if isinstance(value, str):
                self.sheet.write_string(self.row, column, value)
            elif isinstance(value, (int, float)):
                self.sheet.write_number(self.row, column, value)
            else:
                self.sheet.write_datetime(self.row, column, value.toPyDate(), self.date_format)
        self.row += 1


def stays(sheet, clinics, basis, period):
    date = "h.date_vip" if basis == "discharge" else "h.date_pos"
    number = 0
    for clinic in clinics:
        for row in rows(run(new_query(clinic.db), STAYS.format(date=date, **period))):
            number += 1
            kods, names = clinic.diagnoses(row["nom"])
            doctor = f"{text(row['fam_vr'])} {text(row['nam_vr'])[:1]}.{text(row['otch_vr'])[:1]}."
            sheet.add([row["date_vip" if basis == "discharge" else "date_pos"], number, row["fam"], row["imja"],
                       row["otch"], row["vozr"], row["lpu"], row["raion"], address(row), kods, names,
                       FIRST_TIME.get(row["vpervye"]), row["regim"], clinic.institution, row["mesto_lech"], doctor,
                       FINISHED.get(row["pr_end"]), row["result"], row["ishod"], clinic.signs(row["nom_h"])])


def exams(sheet, clinics, period):
    for clinic in clinics:
        for row in rows(run(new_query(clinic.db), EXAMS.format(**period))):
            kods, names = clinic.diagnoses(row["nom"])
            sheet.add([row["date_obsled"], row["fam"], row["imja"], row["otch"], row["vozr"], row["lpu"],
                       row["raion"], address(row), kods, names, clinic.institution, row["obsl1"], row["obsl2"],
                       row["vrach"]])


def laboratory(sheet, path, user, role, period):
    lab = open_database("lab", path, user, role)
    for number, row in enumerate(rows(run(new_query(lab), LAB.format(**period))), start=1):
        sheet.add([number, row["issled"], row["kol"], row["lpu"], row["otd"], row["fin"]])
    lab.commit()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--settings", required=True)
    parser.add_argument("--basis", choices=["admission", "discharge"], required=True)
    parser.add_argument("--from", dest="start", type=datetime.date.fromisoformat, required=True)
    parser.add_argument("--to", dest="end", type=datetime.date.fromisoformat, required=True)
    parser.add_argument("--output", required=True)
    arguments = parser.parse_args()

    settings = configparser.ConfigParser(interpolation=None)
    settings.read(arguments.settings, encoding="cp1251")
    options = settings["options"]
    user, role = options.get("DBUser", "sysdba"), options.get("DBRole", "")
    period = {"start": arguments.start.strftime("%d.%m.%Y"), "end": arguments.end.strftime("%d.%m.%Y")}
    header = f"за период с {period['start']} по {period['end']}"

    application = QCoreApplication([])  # noqa: F841 (Qt's drivers need one)
    clinics = [Clinic(key, options[key], user, role) for key in ("DBPath", "DBPath2") if options.get(key)]
    book = xlsxwriter.Workbook(arguments.output, {"constant_memory": True})
    date_format = book.add_format({"num_format": "dd.mm.yyyy"})
    stays(Sheet(book, "Принятые", 2, 5, header, date_format), clinics, arguments.basis, period)
    exams(Sheet(book, "Доп исследования", 2, 5, header, date_format), clinics, period)
    if options.get("DBPath_Lab"):
        laboratory(Sheet(book, "Лаборатория", 1, 4, header, date_format), options["DBPath_Lab"], user, role,
                   period)
    book.close()
    for clinic in clinics:
        clinic.db.commit()


if __name__ == "__main__":
    main()
