-- Laboratory database: the tests and their directories. Dialect 3; the database's default
-- character set is WIN1251. Its SP_LPU is keyed by COD_LPU, not KOD_LPU as in the clinical
-- databases. No foreign keys: a test may carry a code that its directory does not hold.

create table SP_LPU (
  COD_LPU integer not null,
  NAME varchar(120)
);

create table SP_OTD (
  COD_OTD integer not null,
  NAME varchar(100)
);

create table SP_LAB_ISSLED (
  N_LISSL integer not null,
  NAME varchar(120)
);

create table SP_IST_FIN (
  N_IFIN integer not null,
  NAME varchar(60)
);

create table ISSLED (
  DAT_REZULT date,
  N_LISSL integer,
  COD_LPU integer,
  COD_OTD integer,
  N_IFIN integer
);

-- Keys and indexes. The demo maker loads its data before this point, which is faster.

alter table SP_LPU add constraint PK_SP_LPU primary key (COD_LPU);
alter table SP_OTD add constraint PK_SP_OTD primary key (COD_OTD);
alter table SP_LAB_ISSLED add constraint PK_SP_LAB_ISSLED primary key (N_LISSL);
alter table SP_IST_FIN add constraint PK_SP_IST_FIN primary key (N_IFIN);

create index ISSLED_DAT_REZULT on ISSLED (DAT_REZULT);
create index ISSLED_N_LISSL on ISSLED (N_LISSL);
