// The details dataset of the data module and the save sequence that writes it back.
#include "InstitutionDetails.h"

#include "DMod.h"

namespace {

// Clearing first makes each call replace the whole statement, so setting the same one up again
// never leaves two texts joined.
void AddLines(TStrings& statement, std::initializer_list<const char*> lines) {
  statement.Clear();
  for (const char* line : lines) statement.Add(line);
}

}  // namespace

// Wires the query for cached editing: rows are read by the plain select, changes stay in the
// cache, and the four statements of IBUpdateSQL2 carry them to the server when
// SaveInstitutionDetails applies them.
void TDMv::SetUpInstitutionDetails() {
  IBQuery2.Database = &IBDatabase1;
  IBQuery2.Transaction = &IBTransaction1;
  IBQuery2.SQL.Clear();
  IBQuery2.SQL.Add("select * from RECV_ST");
  IBQuery2.CachedUpdates = true;
  IBQuery2.UpdateObject = &IBUpdateSQL2;
  IBQuery2.BufferChunks = 1000;
  // The select takes every column by itself, but this list and the column lists of the refresh,
  // modify and insert statements are written out by hand. A new column has to be added to all four
  // to be shown, saved and read back.
  for (TField* field : std::initializer_list<TField*>{
           &IBQuery2COD, &IBQuery2NAME, &IBQuery2NAME_FULL, &IBQuery2R_CH, &IBQuery2BANK, &IBQuery2ADRES,
           &IBQuery2GLAV_VR, &IBQuery2GLAV_VR_DATPAD, &IBQuery2KOD_OGRN, &IBQuery2INN, &IBQuery2KPP,
           &IBQuery2KOR_SCHET, &IBQuery2BIK, &IBQuery2GLAV_BUH})
    IBQuery2.AddField(field);

  AddLines(IBUpdateSQL2.RefreshSQL, {"Select ",
                                     "  COD,",
                                     "  NAME,",
                                     "  NAME_FULL,",
                                     "  R_CH,",
                                     "  BANK,",
                                     "  ADRES,",
                                     "  GLAV_VR,",
                                     "  GLAV_VR_DATPAD,",
                                     "  KOD_OGRN,",
                                     "  INN,",
                                     "  KPP,",
                                     "  KOR_SCHET,",
                                     "  BIK,",
                                     "  GLAV_BUH",
                                     "from RECV_ST ",
                                     "where",
                                     "  COD = :COD"});
  // OLD_COD is the key as it was read and COD the key as it is now, so the key itself can be
  // edited: changing 1 to 2 sets COD = 2 on the row where COD = 1. With :COD in the condition that
  // update would look for row 2 and miss.
  AddLines(IBUpdateSQL2.ModifySQL, {"update RECV_ST",
                                    "set",
                                    "  COD = :COD,",
                                    "  NAME = :NAME,",
                                    "  NAME_FULL = :NAME_FULL,",
                                    "  R_CH = :R_CH,",
                                    "  BANK = :BANK,",
                                    "  ADRES = :ADRES,",
                                    "  GLAV_VR = :GLAV_VR,",
                                    "  GLAV_VR_DATPAD = :GLAV_VR_DATPAD,",
                                    "  KOD_OGRN = :KOD_OGRN,",
                                    "  INN = :INN,",
                                    "  KPP = :KPP,",
                                    "  KOR_SCHET = :KOR_SCHET,",
                                    "  BIK = :BIK,",
                                    "  GLAV_BUH = :GLAV_BUH",
                                    "where",
                                    "  COD = :OLD_COD"});
  AddLines(IBUpdateSQL2.InsertSQL,
           {"insert into RECV_ST",
            "  (COD, NAME, NAME_FULL, R_CH, BANK, ADRES, GLAV_VR, GLAV_VR_DATPAD, KOD_OGRN, ",
            "   INN, KPP, KOR_SCHET, BIK, GLAV_BUH)",
            "values",
            "  (:COD, :NAME, :NAME_FULL, :R_CH, :BANK, :ADRES, :GLAV_VR, :GLAV_VR_DATPAD, ",
            "   :KOD_OGRN, :INN, :KPP, :KOR_SCHET, :BIK, :GLAV_BUH)"});
  // Deletes by the key as read, for the same reason as the update.
  AddLines(IBUpdateSQL2.DeleteSQL, {"delete from RECV_ST", "where", "  COD = :OLD_COD"});

  DataSource2.DataSet = &IBQuery2;
  DataSource2.Enabled = true;
  DataSource2.AutoEdit = true;
  // Passes the query's change notices on to the data source, which is what the bound edits listen
  // to.
  IBQuery2.OnDataChange = [this] { DataSource2.NotifyDataChange(); };
}

void SaveInstitutionDetails(TDMv& dm) {
  TIBQuery& query = dm.IBQuery2;
  TIBTransaction& transaction = dm.IBTransaction1;
  // Taken before Post, while the values from the last read can still be told from the edited ones;
  // the error path needs them after the cache is gone.
  const auto asRead = query.ValuesAsRead();
  try {
    // The order matters: a row still being edited is not in the cache, so applying without posting
    // would leave it out, and the commit can only keep what has been applied.
    query.Post();
    query.ApplyUpdates();
    transaction.CommitRetaining();
  } catch (...) {
    query.CancelUpdates();
    // The error to report is the one that stopped the save: a rollback that fails too (the
    // connection is gone, say) leaves nothing on the server either.
    try {
      // The failure may have come when no transaction was running, and then there is nothing to
      // roll back.
      if (transaction.InTransaction()) transaction.RollbackRetaining();
    } catch (const EDatabaseError&) {
    }
    // After a failed commit the applied row no longer matches the server: show it as read.
    query.RestoreValuesAsRead(asRead);
    // The inner handler has finished by now, so this raises the save's own error again, not one
    // from the rollback.
    throw;
  }
}
