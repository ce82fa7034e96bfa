// The institution details dataset and its save sequence, on real embedded database files.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "DMod.h"
#include "Encoding.h"
#include "InstitutionDetails.h"
#include "TestDatabase.h"
#include "details_fixture.h"

namespace {

using namespace details_fixture;

// Runs the dataset IBQuery2 of a TDMv module against a database file built for the test, and
// checks the outcome through a second connection, other_. MakeDatabase comes first, since dm_ and
// other_ are null until it has built the file and connected both. OpenForEditing then loads the
// row, setting a field starts an edit, and Save runs SaveInstitutionDetails. What other_ reports
// through Rows and Statements is committed work, so tests of failures and of discarded edits first
// commit whatever the module still holds pending.
class DetailsTest : public testing::Test {
 protected:
  // The rows argument is script text placed after the schema, so a test can put updates or an
  // alter table in it as well as inserts. A test that calls this again must first reset dm_ and
  // other_ and remove the file, as the case loops do.
  void MakeDatabase(const std::string& rows, const char* schema = kSchema) {
    // This compares addresses, not text: the default argument passes the very pointer kSchema. The
    // reset goes last, after the seed rows, and the tests then expect Statements to count from 0.
    // A schema of the test's own gets no reset.
    const std::string resetLog = schema == kSchema ? kResetLog : "";
    lpu_test::MakeDatabase(path_, ScriptsFor(schema), std::string(schema) + rows + resetLog);
    dm_ = std::make_unique<TDMv>();
    dm_->IBDatabase1.SetDatabaseName(path_);
    // The module starts with LoginPrompt true, and a test run has nobody to answer a prompt.
    dm_->IBDatabase1.LoginPrompt = false;
    dm_->IBDatabase1.Open();
    other_ = std::make_unique<OtherConnection>(path_);
  }
  void TearDown() override {
    // Both connections end here, while dir_ and the database file in it still exist.
    other_.reset();
    dm_.reset();
  }

  TIBQuery& Query() { return dm_->IBQuery2; }
  // Builds the displayed row in field order, in the same form as other_->Rows(), so the two
  // compare directly. IsNull is asked separately because a null field reads as an empty string,
  // and null would otherwise look like stored empty text.
  Row Shown() const {
    Row row;
    for (const TField* field : dm_->IBQuery2.Fields())
      row.push_back(field->IsNull() ? std::nullopt : std::optional<std::string>(field->AsString()));
    return row;
  }
  // Closing first drops any edit or cached change of an earlier pass and makes Open read the row
  // again, so loops can call this repeatedly.
  void OpenForEditing() {
    Query().Close();
    Query().Open();
  }
  // Runs the save sequence and returns the error text, empty when it succeeded.
  std::string Save() {
    // Only EDatabaseError becomes text. An exception of another type passes through to the test.
    try {
      SaveInstitutionDetails(*dm_);
      return {};
    } catch (const EDatabaseError& error) {
      return error.what();
    }
  }
  // Commits what IBTransaction1 still holds, then reads through the other connection. Work
  // applied and left pending looks, from outside, just like work rolled back; once committed,
  // whatever was not undone shows.
  std::vector<Row> RowsOnceCommitted() {
    CommitWhatIsPending();
    return other_->Rows();
  }
  long long StatementsOnceCommitted() {
    CommitWhatIsPending();
    return other_->Statements();
  }
  // The assertion sits in a void function because ASSERT macros return without a value. If it
  // fails, only this helper is left, and its caller still reads the rows.
  void CommitWhatIsPending() {
    if (dm_->IBTransaction1.InTransaction()) {
      // A retaining commit keeps the transaction, and with it the dataset, open. A plain Commit
      // would close IBQuery2.
      ASSERT_NO_THROW(dm_->IBTransaction1.CommitRetaining());
    }
  }
  // The two arguments must be taken through the other connection before Save runs. The dataset and
  // transaction are checked first, because reading the rows commits. The transaction must still be
  // active after a failed save, which is what keeps the dataset open in dsBrowse.
  void ExpectUnchangedAfterFailedSave(const std::vector<Row>& before, long long statementsBefore) {
    EXPECT_EQ(Query().State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(Query().UpdatesPending());
    EXPECT_TRUE(dm_->IBTransaction1.InTransaction());
    EXPECT_EQ(RowsOnceCommitted(), before);
    EXPECT_EQ(StatementsOnceCommitted(), statementsBefore);
  }

  // The order of these members matters: path_ is initialised from dir_, and members are destroyed
  // in reverse, so the connections go before the directory.
  lpu_test::TempDir dir_;
  std::string path_ = dir_.File("clinic.fdb");
  std::unique_ptr<TDMv> dm_;
  std::unique_ptr<OtherConnection> other_;
};

TEST_F(DetailsTest, OpenReadsTheRowIntoTheFourteenFields) {
  MakeDatabase(kFilledRow);
  OpenForEditing();
  ASSERT_EQ(Query().Fields().size(), kColumns);
  EXPECT_EQ(Query().State(), TDataSetState::dsBrowse);
  EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(dm_->IBTransaction1.InTransaction());
  EXPECT_EQ(dm_->IBQuery2COD.AsString(), "7");
  EXPECT_EQ(dm_->IBQuery2NAME.AsString(), Cp("ГБУЗ ЦРБ"));
  EXPECT_EQ(dm_->IBQuery2GLAV_BUH.AsString(), Cp("Петрова А. А."));
  // Comparing addresses shows that a look-up by name ignores case and returns the module's own
  // field object, not a copy.
  EXPECT_EQ(&Query().FieldByName("name_full"), &dm_->IBQuery2NAME_FULL);
  EXPECT_EQ(Shown(), other_->Rows().at(0));
}

TEST_F(DetailsTest, OpenConnectsTheDatabaseAndStartsTheTransactionWhenNeeded) {
  MakeDatabase(kFilledRow);
  // MakeDatabase left the database open. Closing it makes Query().Open() connect and start the
  // transaction itself.
  dm_->IBDatabase1.Close();
  Query().Open();
  EXPECT_TRUE(dm_->IBDatabase1.Connected());
  EXPECT_TRUE(dm_->IBTransaction1.InTransaction());
  EXPECT_EQ(dm_->IBQuery2COD.AsString(), "7");
}

TEST_F(DetailsTest, ASavedChangeIsCommittedAndReadBackAfterReopening) {
  MakeDatabase(kFilledRow);
  OpenForEditing();
  const Row before = Shown();
  dm_->IBQuery2NAME.SetAsString(Cp("ЦРБ №2"));
  dm_->IBQuery2BANK.SetAsString("");
  // No explicit call starts the edit: setting a field of a browsing dataset does.
  EXPECT_EQ(Query().State(), TDataSetState::dsEdit);
  ASSERT_EQ(Save(), "");

  EXPECT_EQ(Query().State(), TDataSetState::dsBrowse);
  EXPECT_FALSE(Query().UpdatesPending());
  EXPECT_EQ(dm_->IBQuery2NAME.AsString(), Cp("ЦРБ №2"));
  // Committed before the save returns: another connection sees it at once.
  Row expected = before;
  expected[kName] = Cp("ЦРБ №2");
  expected[kBank] = std::nullopt;  // a cleared box writes null
  EXPECT_EQ(other_->Rows(), std::vector<Row>{expected});
  // Two fields were changed, but the row is written by one statement.
  EXPECT_EQ(other_->Statements(), 1);

  // Reopening reads the row from the database again, so the comparison does not rest on what the
  // dataset kept in memory.
  Query().Close();
  Query().Open();
  EXPECT_EQ(Shown(), expected);
}

TEST_F(DetailsTest, ColumnsWithoutABoxAreWrittenBackAsRead) {
  // The update runs after the insert and leaves one column null, to show that a null goes back as
  // null and not as empty text.
  MakeDatabase(kFilledRow + std::string("update RECV_ST set GLAV_VR_DATPAD = null;"));
  OpenForEditing();
  dm_->IBQuery2GLAV_VR.SetAsString(Cp("Сидоров С. С."));
  ASSERT_EQ(Save(), "");
  const Row stored = other_->Rows().at(0);
  EXPECT_EQ(stored[kCod], "7");
  EXPECT_EQ(stored[kGlavVrDatpad], std::nullopt);
  EXPECT_EQ(stored[kGlavVr], Cp("Сидоров С. С."));
}

TEST_F(DetailsTest, OnlyTheRowWhoseCodWasReadIsChanged) {
  MakeDatabase(kFilledRow + std::string("insert into RECV_ST (COD, NAME) values (8, 'Второе');"));
  OpenForEditing();
  // The test does not assume which of the two rows is displayed, so it takes the key from the
  // dataset.
  const std::string shownCod = dm_->IBQuery2COD.AsString();
  dm_->IBQuery2KPP.SetAsString("123");
  ASSERT_EQ(Save(), "");
  const std::vector<Row> stored = other_->Rows();
  ASSERT_EQ(stored.size(), 2u);
  // Each row must hold the new KPP exactly when its COD is the shown one. If 7 is shown, row 7
  // gives true == true and row 8 gives false == false, its null KPP being unequal to "123".
  for (const Row& row : stored) EXPECT_EQ(row[kKpp] == std::optional<std::string>("123"), row[kCod] == shownCod);
  EXPECT_EQ(other_->Statements(), 1);
}

TEST_F(DetailsTest, CloseDiscardsAnEditAndThePendingCache) {
  MakeDatabase(kFilledRow);
  const std::vector<Row> before = other_->Rows();
  // The first pass closes in the middle of an edit, the second after Post has moved the change
  // into the cache. Close must drop both.
  for (const bool posted : {false, true}) {
    SCOPED_TRACE(posted ? "posted into the cache" : "still editing");
    OpenForEditing();
    dm_->IBQuery2NAME.SetAsString("X");
    if (posted) Query().Post();
    // An edit not yet posted does not count as a pending update.
    EXPECT_EQ(Query().UpdatesPending(), posted);
    Query().Close();
    EXPECT_EQ(Query().State(), TDataSetState::dsInactive);
    EXPECT_FALSE(Query().UpdatesPending());
    Query().Open();
    EXPECT_EQ(Shown(), before.at(0));
  }
  EXPECT_EQ(RowsOnceCommitted(), before);
  EXPECT_EQ(StatementsOnceCommitted(), 0);
}

// The editor saves only when something changed, so this is the sequence's own guard.
TEST_F(DetailsTest, ASaveWithNothingChangedRunsNoStatement) {
  MakeDatabase(kFilledRow);
  const std::vector<Row> before = other_->Rows();
  // The second pass shows that a cancelled edit leaves nothing behind for the save to apply.
  for (const bool editedAndCancelled : {false, true}) {
    SCOPED_TRACE(editedAndCancelled ? "an edit cancelled first" : "no edit at all");
    OpenForEditing();
    if (editedAndCancelled) {
      dm_->IBQuery2NAME.SetAsString("X");
      Query().Cancel();
    }
    ASSERT_EQ(Save(), "");
    EXPECT_EQ(Query().State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(Query().UpdatesPending());
    EXPECT_EQ(Shown(), before.at(0));
  }
  EXPECT_EQ(StatementsOnceCommitted(), 0);
  EXPECT_EQ(RowsOnceCommitted(), before);
}

TEST_F(DetailsTest, TextIsCappedAtTheColumnLength) {
  MakeDatabase(kFilledRow);
  OpenForEditing();
  dm_->IBQuery2NAME.SetAsString(std::string(60, '\xC0'));  // 60 letters А
  dm_->IBQuery2KOD_OGRN.SetAsString("123456789012345678");
  // The cut is made when the field is set, before any save: 60 one-byte letters become 40, and 18
  // digits become the 14 that KOD_OGRN holds. The server therefore gets text that fits.
  EXPECT_EQ(dm_->IBQuery2NAME.AsString(), std::string(40, '\xC0'));
  EXPECT_EQ(dm_->IBQuery2KOD_OGRN.AsString(), "12345678901234");
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(other_->Rows().at(0)[kName], std::string(40, '\xC0'));
}

TEST_F(DetailsTest, AnEmptyTableStartsANewRowThatCannotBeSaved) {
  MakeDatabase("");
  OpenForEditing();
  EXPECT_TRUE(Query().IsEmpty());
  EXPECT_EQ(dm_->IBQuery2NAME_FULL.AsString(), "");
  dm_->IBQuery2NAME.SetAsString(Cp("Новое"));
  // With no row to edit, setting a field starts an insert instead of an edit.
  EXPECT_EQ(Query().State(), TDataSetState::dsInsert);
  EXPECT_TRUE(dm_->IBQuery2COD.IsNull());
  EXPECT_TRUE(dm_->IBQuery2BANK.IsNull());

  // The missing key is reported under its own text, not as "User abort", and no statement is
  // logged. The half-filled row is dropped, so the dataset is empty again.
  EXPECT_EQ(Save(), "Field 'COD' must have a value");
  EXPECT_EQ(Query().State(), TDataSetState::dsBrowse);
  EXPECT_TRUE(Query().IsEmpty());
  EXPECT_EQ(Query().RecordCount(), 0u);
  ExpectUnchangedAfterFailedSave({}, 0);
}

TEST_F(DetailsTest, ANewRowWithItsKeyIsInserted) {
  MakeDatabase("");
  OpenForEditing();
  dm_->IBQuery2COD.SetAsString("12");
  dm_->IBQuery2NAME.SetAsString(Cp("Новое"));
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(Query().RecordCount(), 1u);
  const std::vector<Row> rows = other_->Rows();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(other_->Statements(), 1);
  const Row& stored = rows.front();
  EXPECT_EQ(stored[kCod], "12");
  EXPECT_EQ(stored[kName], Cp("Новое"));
  // Columns that were never set are stored as null.
  EXPECT_EQ(stored[kNameFull], std::nullopt);
}

TEST_F(DetailsTest, ApplyFailuresAreUserAbortAndChangeNothing) {
  const struct {
    const char* what;
    std::string rows;
    std::string otherConnectionCommits;  // after the row was read
  } cases[] = {
      {"two rows share the shown COD", std::string(kFilledRow) + "insert into RECV_ST (COD, NAME) values (7, 'Двойник');", ""},
      {"the shown row deleted meanwhile", kFilledRow, "delete from RECV_ST"},
      {"the shown row's COD changed meanwhile", kFilledRow, "update RECV_ST set COD = 70"},
      {"a constraint of the server", std::string(kFilledRow) + "alter table RECV_ST add constraint INN_DIGITS check (INN <> 'bad');", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a new file, and both connections must let go of the old one before it is
    // removed.
    dm_.reset();
    other_.reset();
    std::filesystem::remove(path_);
    MakeDatabase(c.rows);
    OpenForEditing();
    const Row asRead = Shown();
    if (!c.otherConnectionCommits.empty()) {
      other_->Run(c.otherConnectionCommits);
      other_->Commit();
    }
    // Both values are taken after the other connection's commit, so its change counts as the
    // starting point. In the deletion case the list is empty.
    const std::vector<Row> before = other_->Rows();
    const long long statements = other_->Statements();
    dm_->IBQuery2NAME.SetAsString(Cp("Изменено"));
    // This value matters to the constraint case, where the check refuses it. The other cases fail
    // because the update does not match exactly one row: two share COD 7, or none has it any more.
    dm_->IBQuery2INN.SetAsString("bad");

    EXPECT_EQ(Save(), "User abort");
    // The dataset goes back to the row it read, not to the stored one: it still shows COD 7 when
    // the table already holds 70.
    EXPECT_EQ(Shown(), asRead);
    ExpectUnchangedAfterFailedSave(before, statements);
  }
}

TEST_F(DetailsTest, ALockConflictFailsAtOnceAndASecondSaveSucceeds) {
  MakeDatabase(kFilledRow);
  OpenForEditing();
  // The uncommitted update holds the row. IBTransaction1 runs with nowait, so the save gets an
  // error at once instead of waiting for the lock.
  other_->Run("update RECV_ST set BIK = '000000000'");  // not committed
  dm_->IBQuery2NAME.SetAsString(Cp("Изменено"));
  EXPECT_EQ(Save(), "User abort");
  other_->Rollback();
  EXPECT_EQ(other_->Rows().at(0)[kName], Cp("ГБУЗ ЦРБ"));
  EXPECT_EQ(other_->Statements(), 0);

  // The failed save put the displayed row back as it was read, so the change has to be entered
  // again.
  dm_->IBQuery2NAME.SetAsString(Cp("Изменено"));
  ASSERT_EQ(Save(), "");
  EXPECT_EQ(other_->Rows().at(0)[kName], Cp("Изменено"));
}

// The work is undone when the commit itself fails, and the row is shown as stored, so that
// the user does not take an unsaved change for a saved one.
TEST_F(DetailsTest, AFailedCommitRollsBackAndShowsTheRowAsStored) {
  MakeDatabase(kFilledRow);
  other_->Run("update FAIL_COMMIT set ON_COMMIT = 1");
  other_->Commit();
  OpenForEditing();
  const Row asRead = Shown();
  const std::vector<Row> before = other_->Rows();
  dm_->IBQuery2NAME.SetAsString(Cp("Изменено"));

  const std::string error = Save();
  // A failure at commit keeps the server's message, unlike a failure while applying, which becomes
  // "User abort".
  EXPECT_NE(error.find("commit refused by test"), std::string::npos) << error;
  EXPECT_EQ(Shown(), asRead);
  EXPECT_EQ(other_->Rows().at(0), asRead);
  // Let commits through again, so that the check's own commit would publish anything the
  // rollback left behind.
  other_->Run("update FAIL_COMMIT set ON_COMMIT = 0");
  other_->Commit();
  ExpectUnchangedAfterFailedSave(before, 0);
}

TEST_F(DetailsTest, OpenFailuresLeaveTheDatasetInactive) {
  const struct {
    const char* what;
    std::string schema;
    std::string error;
  } cases[] = {
      {"a column missing", "create table RECV_ST (COD integer not null, NAME varchar(40), NAME_FULL varchar(254),"
                           " R_CH varchar(25), BANK varchar(80), ADRES varchar(40), GLAV_VR varchar(40),"
                           " GLAV_VR_DATPAD varchar(40), KOD_OGRN varchar(14), INN varchar(15), KPP varchar(15),"
                           " KOR_SCHET varchar(20), BIK varchar(15));",
       "IBQuery2: Field 'GLAV_BUH' not found"},
      {"the table missing", "create table OTHER (A integer);", "Table unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dm_.reset();
    other_.reset();
    std::filesystem::remove(path_);
    MakeDatabase("", c.schema.c_str());
    try {
      OpenForEditing();
      // ADD_FAILURE records the failure and goes on, so the state checks below still run. FAIL
      // would leave the test here.
      ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& error) {
      EXPECT_NE(std::string(error.what()).find(c.error), std::string::npos) << error.what();
    }
    EXPECT_FALSE(Query().Active());
    EXPECT_EQ(dm_->DataSource2.State(), TDataSetState::dsInactive);
    EXPECT_EQ(dm_->IBQuery2NAME.AsString(), "");
    EXPECT_FALSE(Query().UpdatesPending());
  }
}

TEST_F(DetailsTest, AHardCommitOrADetachClosesTheDataset) {
  MakeDatabase(kFilledRow);
  OpenForEditing();
  // A plain Commit ends the transaction and closes the dataset with it. OpenForEditing then has to
  // start a new transaction and, after the detach further down, connect again.
  dm_->IBTransaction1.Commit();
  EXPECT_FALSE(Query().Active());
  OpenForEditing();
  dm_->IBDatabase1.Close();
  EXPECT_FALSE(Query().Active());
  OpenForEditing();
  EXPECT_TRUE(Query().Active());
}

TEST_F(DetailsTest, TheDataSourceTellsItsListenersOfEveryChange) {
  MakeDatabase(kFilledRow);
  std::vector<TDataSetState> seen;
  // The listener holds a reference to the local vector, while the module lives until TearDown. It
  // must be removed before the test returns.
  const int id = dm_->DataSource2.AddListener([&] { seen.push_back(dm_->DataSource2.State()); });
  OpenForEditing();
  dm_->IBQuery2NAME.SetAsString("A");
  Query().Cancel();
  // Removed before Close, so no dsInactive is recorded. Opening gives one dsBrowse; the set and
  // the cancel together give dsEdit twice and then dsBrowse.
  dm_->DataSource2.RemoveListener(id);
  Query().Close();
  const std::vector<TDataSetState> expected = {TDataSetState::dsBrowse, TDataSetState::dsEdit, TDataSetState::dsEdit,
                                               TDataSetState::dsBrowse};
  EXPECT_EQ(seen, expected);
}

}  // namespace
