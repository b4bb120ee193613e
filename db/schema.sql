-- Fixbench store: a new, empty database file.
--   sqlite3 fxbn.sdb < db/schema.sql
--
-- Date-times are TEXT "yyyy-MM-dd hh:mm:ss" so that comparing texts compares times.
-- Foreign keys are enforced only on connections that turn them on (the program does).
-- Deleting a repair takes its status history, works and stock documents with it;
-- deleting a stock document takes its lines. Reference rows in use cannot be deleted.

BEGIN TRANSACTION;

CREATE TABLE DBInfo (
  DBVer TEXT
);

-- Reference books ----------------------------------------------------------

CREATE TABLE DvcSts (
  StsID INTEGER PRIMARY KEY,
  StsNm TEXT
);

CREATE TABLE DvcTp (
  DvcTpID INTEGER PRIMARY KEY,
  DvcTpNm TEXT
);

CREATE TABLE Brnd (
  BrndID INTEGER PRIMARY KEY,
  BrndNm TEXT
);

CREATE TABLE Dmg (
  DmgID INTEGER PRIMARY KEY,
  DmgNm TEXT
);

CREATE TABLE Cmpl (
  CmplID INTEGER PRIMARY KEY,
  CmplNm TEXT
);

CREATE TABLE MvTp (
  MvTpID INTEGER PRIMARY KEY,
  MvTpNm TEXT
);

-- Clients and the shop's own details (slf = 1). The program never writes slf,
-- so a client it adds must come out as 0.
CREATE TABLE Clnt (
  ClntID INTEGER PRIMARY KEY,
  Nm     TEXT,
  INN    TEXT,
  OGRN   TEXT,
  Adr    TEXT,
  Tel    TEXT,
  Eml    TEXT,
  slf    INTEGER NOT NULL DEFAULT 0
);

-- Users are also the technicians of Dvc.Mstr. UsrPrm: 2 bytes, byte 0 the permission bits.
CREATE TABLE Usr (
  UsrID  INTEGER PRIMARY KEY,
  UsrNm  TEXT,
  UsrPwd TEXT,
  UsrPrm BLOB
);

-- Folder trees: UpID is the containing folder, 0 at the top level, so it
-- cannot carry a foreign key. IsFld: 1 folder, 0 item.
CREATE TABLE Wrk (
  WrkID  INTEGER PRIMARY KEY,
  WrkNm  TEXT,
  WrkPrc REAL,
  UpID   INTEGER,
  IsFld  INTEGER
);

CREATE TABLE TMC (
  TMCID  INTEGER PRIMARY KEY,
  TMCArt TEXT,
  TMCNm  TEXT,
  UpID   INTEGER,
  IsFld  INTEGER
);

-- Repairs --------------------------------------------------------------------

-- Client fields are copied into the repair, not referenced.
-- LSts follows the latest history row and is NULL until the first status is stored.
-- Mstr holds 0 when the creating user was not found, hence no reference to Usr.
CREATE TABLE Dvc (
  DvcID   INTEGER PRIMARY KEY,
  Dt      TEXT,
  N       TEXT,
  ClntNm  TEXT,
  ClntTel TEXT,
  ClntAdr TEXT,
  ClntEml TEXT,
  SN      TEXT,
  DvcNm   TEXT,
  DmgNm   TEXT,
  Nts     TEXT,
  LSts    INTEGER REFERENCES DvcSts (StsID),
  Wrnt    INTEGER,
  DvcTp   INTEGER REFERENCES DvcTp (DvcTpID),
  Brnd    INTEGER REFERENCES Brnd (BrndID),
  Cmpl    TEXT,
  Mstr    INTEGER,
  _Dt     TEXT,
  _Usr    TEXT
);

CREATE TABLE DvcStsHst (
  DvcStsID INTEGER PRIMARY KEY,
  Dvc      INTEGER REFERENCES Dvc (DvcID) ON DELETE CASCADE,
  Dt       TEXT,
  Sts      INTEGER REFERENCES DvcSts (StsID),
  _Usr     TEXT,
  _Dt      TEXT
);

CREATE TABLE DvcWrk (
  DvcWrkID INTEGER PRIMARY KEY,
  Dvc      INTEGER REFERENCES Dvc (DvcID) ON DELETE CASCADE,
  Wrk      INTEGER REFERENCES Wrk (WrkID),
  Prc      REAL,
  Qnt      REAL,
  _Usr     TEXT,
  _Dt      TEXT
);

-- Warehouse ------------------------------------------------------------------

-- Dvc is NULL for a document not tied to a repair.
CREATE TABLE TMCDoc (
  TMCDocID INTEGER PRIMARY KEY,
  Dvc      INTEGER REFERENCES Dvc (DvcID) ON DELETE CASCADE,
  MvTp     INTEGER REFERENCES MvTp (MvTpID),
  Dt       TEXT,
  N        TEXT,
  Nts      TEXT,
  _Dt      TEXT,
  _Usr     TEXT
);

CREATE TABLE TMCMv (
  TMCMvID INTEGER PRIMARY KEY,
  TMC     INTEGER REFERENCES TMC (TMCID),
  Qnt     REAL,
  PrcIn   REAL,
  PrcOut  REAL,
  TMCDoc  INTEGER REFERENCES TMCDoc (TMCDocID) ON DELETE CASCADE,
  _Dt     TEXT,
  _Usr    TEXT
);

-- Indexes: detail sets by master, the repair list by status and date, the
-- stock and period reports by document and material, the login by name.
-- The child-side indexes also keep the cascades from scanning whole tables.
CREATE INDEX ixDvcStsHst_Dvc_Dt ON DvcStsHst (Dvc, Dt);
CREATE INDEX ixDvcWrk_Dvc       ON DvcWrk (Dvc);
CREATE INDEX ixTMCDoc_Dvc_MvTp  ON TMCDoc (Dvc, MvTp);
CREATE INDEX ixTMCDoc_Dt        ON TMCDoc (Dt);
CREATE INDEX ixTMCMv_TMCDoc     ON TMCMv (TMCDoc);
-- A material's lines with what the stock reports sum, so that their per-material
-- sums read the index alone and never the table.
CREATE INDEX ixTMCMv_TMC        ON TMCMv (TMC, TMCDoc, Qnt, PrcIn, PrcOut);
CREATE INDEX ixDvc_LSts_Dt      ON Dvc (LSts, Dt);
CREATE INDEX ixDvc_Dt           ON Dvc (Dt);
CREATE INDEX ixUsr_UsrNm        ON Usr (UsrNm);
-- Finding an order at the counter in every status: by its number, by the start of the
-- serial number, by the client's name, and by the last four digits of the phone whatever
-- its formatting (the expression is the one the search compares with, character for
-- character). A store without them is still searched, by reading the whole table.
CREATE INDEX ixDvc_N            ON Dvc (N);
CREATE INDEX ixDvc_SN           ON Dvc (SN);
CREATE INDEX ixDvc_ClntNm       ON Dvc (ClntNm);
-- The columns a search by part of a name, model, e-mail or serial number reads, newest
-- first: reading them here is much shorter than reading the table's long texts.
CREATE INDEX ixDvc_Fnd          ON Dvc (Dt, ClntNm, DvcNm, ClntEml, SN);
CREATE INDEX ixDvc_TelTail      ON Dvc (substr(replace(replace(replace(replace(replace(replace(ClntTel, ' ', ''), '-', ''), '(', ''), ')', ''), '+', ''), '.', ''), -4));
-- The dashboard: statuses given in a period (issued, finished) and the period's
-- repairs by type and brand, each read from its index alone. A store made before
-- them works the same, only slower on a large store.
CREATE INDEX ixDvcStsHst_Sts_Dt ON DvcStsHst (Sts, Dt, Dvc);
CREATE INDEX ixDvc_Dt_Tp_Brnd   ON Dvc (Dt, DvcTp, Brnd);

-- Rows every file holds -------------------------------------------------------

INSERT INTO DBInfo (DBVer) VALUES ('20150418');

INSERT INTO DvcSts (StsID, StsNm) VALUES
  (1, 'Принят'),
  (2, 'На согласовании'),
  (3, 'Ожидание запчастей'),
  (4, 'В ремонте'),
  (5, 'Готово'),
  (6, 'Выданные'),
  (7, 'Без ремонта');

INSERT INTO MvTp (MvTpID, MvTpNm) VALUES
  (0, 'Списание'),
  (1, 'Оприходование');

-- The shop's own details; the program edits this row but never adds or removes it.
INSERT INTO Clnt (ClntID, Nm, slf) VALUES (1, 'Наша мастерская', 1);

-- Admin has no password: nobody can log in until one is set. Its permissions are
-- the seven bits 0..6 and nothing else, since the users window keeps the other bits
-- as they are: unchecking every box of Admin then stores 00 00.
INSERT INTO Usr (UsrID, UsrNm, UsrPwd, UsrPrm) VALUES (1, 'Admin', NULL, X'7F00');

COMMIT;
