/*
 * Tests the database component on the fixture's file: what opening requires, password prompting
 * through installed dialogs or an OnPassword handler, and several named components sharing one
 * open file. It also covers session and database lookup by name, the temporary database a dataset
 * makes for a bare file path, KeepConnection, ReadOnly, transactions, and the repair offered for a
 * file left mid-batch. Tests that install scripted dialogs put back a default AutomatedDialogs
 * afterwards, and TearDown does so too before the fixture's file check runs.
 */
#include <filesystem>
#include <fstream>

#include "engine/sql/component_fixture.h"
#include "engine/sql/dataset.h"
#include "engine/sql/session.h"
#include "engine/storage/page/disk_page_manager.h"
#include "engine/storage/temp_dir.h"
#include "platform/dialog_automation.h"

namespace estampo::testing {
namespace {

// The application's dialogs as a test answers them: each password entry in turn ("" cancels),
// with what each request showed.
class PasswordDialogs : public AutomatedDialogs {
 public:
  // Empty log path and answers for the base; only password requests are scripted here.
  explicit PasswordDialogs(std::vector<std::string> entries)
      : AutomatedDialogs("", ""), entries_(std::move(entries)) {}

  // Records each request as "title|message|label" and answers with the entry of the same index.
  // at() throws when there are more prompts than entries, so an extra prompt fails the test
  // instead of reading past the list.
  std::optional<std::string> Password(const std::string& title, const std::string& message,
                                      const std::string& label) override {
    requests.push_back(title + "|" + message + "|" + label);
    const std::string entry = entries_.at(requests.size() - 1);
    // An empty entry stands for Cancel and yields nullopt.
    if (entry.empty()) return std::nullopt;
    return entry;
  }

  std::vector<std::string> requests;

 private:
  std::vector<std::string> entries_;
};

class DatabaseComponentTest : public ComponentTest {
 protected:
  // Restores plain automated dialogs before the base tear-down, so a test that stops midway cannot
  // leave scripted dialogs in place for the file check or later tests.
  void TearDown() override {
    InstallDialogs(std::make_unique<AutomatedDialogs>("", ""));
    ComponentTest::TearDown();
  }

  // Gives an unopened component on the fixture's file under a new name, so each test decides when
  // Open runs.
  std::unique_ptr<TABSDatabase> Component(const std::string& name, const std::string& password) {
    auto database = std::make_unique<TABSDatabase>();
    database->SetDatabaseName(name);
    database->SetDatabaseFileName(file_);
    database->SetPassword(password);
    return database;
  }
};

TEST_F(DatabaseComponentTest, OpeningNeedsANameAndAnExistingFileAndCreatesNothing) {
  TABSDatabase unnamed;
  unnamed.SetDatabaseFileName(file_);
  // The file exists, yet Open is refused because the component has no name.
  EXPECT_EQ(MessageOf([&] { unnamed.Open(); }), "Database name missing");

  const std::string missing = dir_.File("missing.abs");
  TABSDatabase database;
  database.SetDatabaseName("Missing");
  database.SetDatabaseFileName(missing);
  EXPECT_EQ(MessageOf([&] { database.Open(); }), "Database file '" + missing + "' does not exist");
  EXPECT_FALSE(database.Connected());
  // A failed Open must leave no file behind.
  EXPECT_FALSE(std::filesystem::exists(missing));
}

// What a missing or wrong password leads to, by who may answer.
TEST_F(DatabaseComponentTest, WrongPasswordAsksTheHandlerOrTheDialog) {
  // While the file is open elsewhere, a wrong password is refused with 20298 without prompting, as
  // the sharing test shows. Closing the fixture's component lets each case reach the password
  // path.
  database_->Close();
  struct Case {
    const char* name;
    const char* password;
    bool installDialog;
    std::vector<std::string> dialogAnswers;  // "" cancels
    bool silent;
    bool handlerFixes;
    bool opens;
    int dialogCalls;
  };
  // With the default dialogs, a wrong password fails with no prompt. A cancelled prompt fails
  // after one request. A wrong entry asks again, so "nope" then the right password makes two
  // requests. An empty password also prompts. SilentMode fails without asking. A handler that sets
  // the password and returns true opens with no dialog.
  const Case cases[] = {
      {"application dialogs decline", "wrong", false, {}, false, false, false, 0},
      {"dialog cancelled", "wrong", true, {""}, false, false, false, 1},
      {"wrong then right entry", "wrong", true, {"nope", kPassword}, false, false, true, 2},
      {"no password set", "", true, {kPassword}, false, false, true, 1},
      {"silent component", "wrong", true, {kPassword}, true, false, false, 0},
      {"handler supplies it", "wrong", true, {kPassword}, false, true, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owned = std::make_unique<PasswordDialogs>(c.dialogAnswers);
    PasswordDialogs& dialogs = *owned;
    // The reference stays usable when the dialogs are not installed: owned keeps them alive to the
    // end of the case, so their request count can be checked as zero.
    if (c.installDialog) InstallDialogs(std::move(owned));
    auto database = Component("Prompted", c.password);
    database->SilentMode = c.silent;
    if (c.handlerFixes) {
      database->OnPassword = [](TABSDatabase& sender) {
        sender.SetPassword(kPassword);
        return true;
      };
    }
    const int error = NativeErrorOf([&] { database->Open(); });
    EXPECT_EQ(database->Connected(), c.opens);
    // Every refusal, whether declined, cancelled or silent, reports the same native error 30445.
    EXPECT_EQ(error, c.opens ? 0 : 30445);
    EXPECT_EQ(dialogs.requests.size(), static_cast<std::size_t>(c.dialogCalls));
    for (const std::string& request : dialogs.requests)
      EXPECT_EQ(request, "Database authentication||Password:");
    if (c.opens) {
      // A password obtained from a prompt or the handler stays on the component.
      EXPECT_EQ(database->Password(), kPassword);
    }
    // Replacing the dialogs destroys this case's scripted ones before the next case installs its
    // own.
    InstallDialogs(std::make_unique<AutomatedDialogs>("", ""));
  }
}

TEST_F(DatabaseComponentTest, ComponentsOnOneFileShareTheOpenDatabase) {
  {
    auto table = OpenTable();
    Add(*table, {"A", "k1", 1});
  }
  auto second = Component("Second", kPassword);
  second->Open();
  // Both components reach the same open database object, compared by address, yet each has its own
  // session ID.
  EXPECT_EQ(&second->Handle(), &database_->Handle());
  EXPECT_NE(second->SessionID(), database_->SessionID());

  auto intruder = Component("Intruder", "other");
  // A different password on an already open file is refused with 20298 rather than prompted.
  EXPECT_EQ(NativeErrorOf([&] { intruder->Open(); }), 20298);

  // Closing the first component leaves the second one able to open a table and read the row.
  database_->Close();
  TABSTable table;
  table.DatabaseName = "Second";
  table.TableName = "Parametres";
  table.Open();
  EXPECT_EQ(Keys(table), std::vector<std::string>{"k1"});
}

TEST_F(DatabaseComponentTest, SessionsAreFoundByNameIgnoringCase) {
  TABSSessionList& sessions = TABSSessionList::Instance();
  // An empty name and any casing of "Default" give the same default session.
  EXPECT_EQ(sessions.FindSession("")->SessionName(), "Default");
  EXPECT_EQ(sessions.FindSession("DEFAULT"), sessions.FindSession(""));
  EXPECT_EQ(NativeErrorOf([&] { sessions.GetSessionByName("Nowhere"); }), 20002);
  EXPECT_EQ(MessageOf([&] { sessions.GetSessionByName("Nowhere"); }),
            "Invalid session name 'Nowhere' - Native error: 20002");

  // Database names also ignore case, so a new component cannot take a name that differs from an
  // existing one only in case.
  EXPECT_EQ(sessions.FindSession("")->FindDatabase("PARAMETRES"), database_.get());
  TABSDatabase other;
  EXPECT_EQ(MessageOf([&] { other.SetDatabaseName("parametres"); }),
            "Duplicate database name 'parametres'");
}

TEST_F(DatabaseComponentTest, SettingsOfAnOpenDatabaseCannotChange) {
  // The file name cannot change while the database is open, and tables cannot be listed while it
  // is closed.
  EXPECT_EQ(MessageOf([&] { database_->SetDatabaseFileName("x"); }),
            "Cannot perform this operation on an open database");
  database_->Close();
  EXPECT_EQ(MessageOf([&] { database_->GetTablesList(); }),
            "Cannot perform this operation on a closed database");
}

TEST_F(DatabaseComponentTest, ImplicitDatabaseLivesWhileADataSetUsesIt) {
  const std::string plain = dir_.File("plain.abs");
  {
    TABSDatabase creator;
    creator.SetDatabaseFileName(plain);
    creator.CreateDatabase();
  }
  TABSSession& session = *TABSSessionList::Instance().FindSession("");
  TABSTable table;
  table.DatabaseName = plain;
  table.TableName = "T";
  // A dataset that names a file path as its database, with no component of that name, gets a
  // temporary database at Open. Creating the table beforehand leaves none in the session.
  table.CreateTable({MakeFieldDef("Name", aftString, 10)});
  EXPECT_EQ(session.FindDatabase(plain), nullptr);
  table.Open();
  ASSERT_NE(session.FindDatabase(plain), nullptr);
  EXPECT_TRUE(session.FindDatabase(plain)->Temporary());
  table.Close();
  // Closing the last dataset removes that temporary database from the session.
  EXPECT_EQ(session.FindDatabase(plain), nullptr);
}

TEST_F(DatabaseComponentTest, KeepConnectionDecidesWhetherTheLastDataSetDisconnects) {
  for (bool keep : {true, false}) {
    SCOPED_TRACE(keep);
    // Whatever KeepConnection is, closing the only dataset brings the count to 0. The component
    // stays connected only when KeepConnection is set.
    database_->KeepConnection = keep;
    auto table = OpenTable();
    EXPECT_EQ(database_->DataSetCount(), 1);
    table->Close();
    EXPECT_EQ(database_->DataSetCount(), 0);
    EXPECT_EQ(database_->Connected(), keep);
  }
}

TEST_F(DatabaseComponentTest, ClosingTheDatabaseClosesItsDataSets) {
  auto first = OpenTable();
  auto second = OpenTable();
  // Closing the database deactivates every dataset open on it.
  database_->Close();
  EXPECT_FALSE(first->Active());
  EXPECT_FALSE(second->Active());
  // The datasets reopen it.
  first->Open();
  // Opening one of those datasets again reconnects the closed database.
  EXPECT_TRUE(database_->Connected());
}

TEST_F(DatabaseComponentTest, ReadOnlyDatabaseGivesReadOnlyDataSets) {
  {
    auto table = OpenTable();
    Add(*table, {"A", "k", 1});
  }
  database_->Close();
  // ReadOnly is set between Close and Open. Rows stay readable afterwards, but Insert and Edit are
  // both refused.
  database_->ReadOnly = true;
  database_->Open();
  auto table = OpenTable();
  EXPECT_EQ(table->FieldByName("Cle").AsString(), "k");
  EXPECT_EQ(MessageOf([&] { table->Insert(); }), "Dataset is in read only mode");
  EXPECT_EQ(MessageOf([&] { table->Edit(); }), "Dataset is in read only mode");
}

TEST_F(DatabaseComponentTest, RollbackDropsTheRowsOfTheTransaction) {
  auto table = OpenTable();
  Add(*table, {"A", "kept", 1});
  database_->StartTransaction();
  // Transactions do not nest: a second StartTransaction raises.
  EXPECT_EQ(MessageOf([&] { database_->StartTransaction(); }),
            "Database is already within a transaction");
  Add(*table, {"A", "dropped", 2});
  database_->Rollback();
  EXPECT_FALSE(database_->InTransaction());
  table->Close();
  table->Open();
  // Reopening rereads the table, so the row added inside the rolled-back transaction is gone.
  EXPECT_EQ(Keys(*table), std::vector<std::string>{"kept"});

  database_->StartTransaction();
  Add(*table, {"A", "committed", 3});
  database_->Commit();
  table->Close();
  table->Open();
  EXPECT_EQ(Keys(*table), (std::vector<std::string>{"kept", "committed"}));
}

// A process that died inside a batch of page writes, with no journal left to undo it: the header
// keeps its mark and a page the batch allocated belongs to nothing. Opening offers the repair.
TEST_F(DatabaseComponentTest, AFileLeftNeedingRepairIsOfferedARepairOnOpen) {
  {
    auto table = OpenTable();
    Add(*table, {"A", "kept", 7});
  }
  database_->Close();
  {
    // Opens the file below the component layer to damage it: one page is allocated for nothing and
    // the interrupted-batch mark is set, then the file is closed.
    TABSDiskPageManager pages;
    TABSPassword password{kPassword, craRijndael_128};
    bool readOnly = false;
    bool repairNeeded = false;
    bool multiUser = false;
    pages.OpenDatabase(file_, password, readOnly, repairNeeded, true, multiUser);
    TABSPage orphan;
    pages.InternalAddPage(orphan);
    pages.SetInterruptedBatchMark(true);
    pages.CloseDatabase();
  }
  // The damaged bytes are saved so each case starts from the same file, since the repairing case
  // rewrites it.
  const std::vector<std::uint8_t> damaged = ReadAll(file_);
  const std::string interrupted = "header: a batch of page writes was interrupted (repair needed)";
  const std::string question =
      "question|Database repair|Database file was not correctly closed last time. Do you want to "
      "repair it?|";
  struct Case {
    const char* name;
    bool silent;
    const char* answers;
    std::vector<std::string> dialogs;  // the log of the dialogs shown
    bool repaired;
  };
  // Silent mode opens without asking and keeps the damage. Answering no shows the question, opens
  // and keeps it too. Answering yes repairs, logs a warning saying what was done, and the file
  // then passes the check.
  const Case cases[] = {
      {"silent", true, "yes", {}, false},
      {"declined", false, "no", {question + "no"}, false},
      {"repaired",
       false,
       "yes",
       {question + "yes",
        "warning|Database repair|gave back 1 pages nothing owned\\nheader: interrupted batch of "
        "page writes cleared|ok"},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteAll(file_, damaged);
    const std::string log = dir_.File(std::string(c.name) + ".log");
    InstallDialogs(std::make_unique<AutomatedDialogs>(log, c.answers));
    auto database = Component("Offered", kPassword);
    database->SilentMode = c.silent;
    database->Open();
    // The database opens whether or not the repair runs.
    EXPECT_TRUE(database->Connected());
    std::vector<std::string> shown;
    std::ifstream in(log);
    for (std::string line; std::getline(in, line);) shown.push_back(line);
    EXPECT_EQ(shown, c.dialogs);
    TABSTable table;
    table.DatabaseName = "Offered";
    table.TableName = "Parametres";
    table.Open();
    // The row written before the damage survives in all three cases.
    EXPECT_EQ(Keys(table), std::vector<std::string>{"kept"});
    table.Close();
    // The component is destroyed first so the file is closed before it is checked.
    database.reset();
    const std::vector<std::string> check = CheckDatabaseFile(file_, kPassword);
    if (c.repaired) {
      EXPECT_EQ(check, std::vector<std::string>{});
    } else {
      ASSERT_FALSE(check.empty());
      // An unrepaired file still lists the interrupted batch as its first finding.
      EXPECT_EQ(check.front(), interrupted);
    }
  }
}

}  // namespace
}  // namespace estampo::testing
