-- Clinical database: patient cards, hospital stays, examinations, diagnoses, disease signs,
-- their directories and the institution's details. Shared by the main and the second
-- clinical database. Dialect 3; the database's default character set is WIN1251.
-- No foreign keys: the reports must cope with codes that a directory does not hold.

create table RECV_ST (
  COD integer not null,
  NAME varchar(40),
  NAME_FULL varchar(254),
  R_CH varchar(25),
  BANK varchar(80),
  ADRES varchar(40),
  GLAV_VR varchar(40),
  GLAV_VR_DATPAD varchar(40),
  KOD_OGRN varchar(14),
  INN varchar(15),
  KPP varchar(15),
  KOR_SCHET varchar(20),
  BIK varchar(15),
  GLAV_BUH varchar(40)
);

create table SP_LPU (
  KOD_LPU integer not null,
  NAME varchar(120)
);

create table SP_RAION (
  COD_RAION integer not null,
  NAME varchar(60)
);

create table SP_VR (
  COD_VR integer not null,
  FAM varchar(30),
  NAM varchar(30),
  OTCH varchar(30)
);

create table SP_REGIM (
  N_REG integer not null,
  NAME varchar(60)
);

create table SP_RESULT (
  COD_RES integer not null,
  NAME varchar(60)
);

create table SP_ISHOD (
  COD_ISH integer not null,
  NAME varchar(60)
);

create table SP_ISSLED (
  N_ISSL integer not null,
  NAME varchar(100)
);

create table SP_ISSLED2 (
  N_ISSL2 integer not null,
  NAME varchar(100)
);

create table SP_PRIZ_BOL (
  N_PRBOL integer not null,
  NAME varchar(100)
);

create table DIAG7 (
  NOM7 integer not null,
  KOD varchar(10),
  NAME varchar(250)
);

create table KARTA (
  NOM integer not null,
  FAM varchar(40),
  IMJA varchar(30),
  OTCH varchar(30),
  VOZR smallint,
  KOD_LPU integer,
  COD_RAION integer,
  NAS_PUNKT varchar(60),
  ADRES varchar(100)
);

create table HIST_BOL (
  NOM_H integer not null,
  NOM integer,
  DATE_POS date,
  DATE_VIP date,
  PR_END smallint,
  MESTO_LECH varchar(60),
  VPERVYE smallint,
  COD_VR integer,
  N_REG integer,
  COD_RES integer,
  COD_ISH integer
);

create table OBSLED (
  NOM integer,
  DATE_OBSLED date,
  N_ISSL integer,
  N_ISSL2 integer,
  VRACH varchar(60)
);

create table DIAG_PACIEN (
  NOM integer,
  NOM7 integer
);

create table PRIZ_BOL (
  NOM_H integer,
  N_PRBOL integer
);

-- Keys and indexes. The demo maker loads its data before this point, which is faster.

alter table SP_LPU add constraint PK_SP_LPU primary key (KOD_LPU);
alter table SP_RAION add constraint PK_SP_RAION primary key (COD_RAION);
alter table SP_VR add constraint PK_SP_VR primary key (COD_VR);
alter table SP_REGIM add constraint PK_SP_REGIM primary key (N_REG);
alter table SP_RESULT add constraint PK_SP_RESULT primary key (COD_RES);
alter table SP_ISHOD add constraint PK_SP_ISHOD primary key (COD_ISH);
alter table SP_ISSLED add constraint PK_SP_ISSLED primary key (N_ISSL);
alter table SP_ISSLED2 add constraint PK_SP_ISSLED2 primary key (N_ISSL2);
alter table SP_PRIZ_BOL add constraint PK_SP_PRIZ_BOL primary key (N_PRBOL);
alter table DIAG7 add constraint PK_DIAG7 primary key (NOM7);
alter table KARTA add constraint PK_KARTA primary key (NOM);
alter table HIST_BOL add constraint PK_HIST_BOL primary key (NOM_H);

create index HIST_BOL_NOM on HIST_BOL (NOM);
create index HIST_BOL_DATE_POS on HIST_BOL (DATE_POS);
create index HIST_BOL_DATE_VIP on HIST_BOL (DATE_VIP);
-- The examinations statement walks the cards and looks up each patient's examinations of
-- the period: the day in the key spares reading those outside it.
create index OBSLED_NOM_DATE on OBSLED (NOM, DATE_OBSLED);
create index OBSLED_DATE_OBSLED on OBSLED (DATE_OBSLED);
create index DIAG_PACIEN_NOM on DIAG_PACIEN (NOM);
create index PRIZ_BOL_NOM_H on PRIZ_BOL (NOM_H);
