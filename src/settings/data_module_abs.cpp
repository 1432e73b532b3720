/*
 * Implements the settings store on the Parametres table, whose rows are keyed by agence, user,
 * section and key name plus a value type, with the value in a text, memo or integer column. Each
 * operation builds a statement from SQL lines, binds the key through SetKeyParams and runs it on a
 * fresh query from OperationQuery, which reconnects first when needed. Reads accept a row only
 * when exactly one matches. Sets test for the row and then update or insert it while the table's
 * write lock is held. OpenSettings must run first, since it sets the path that later reconnects
 * reuse.
 */
#include "settings/data_module_abs.h"

#include <cassert>

#include "engine/sql/local_cursor.h"
#include "engine/sql/statement_executor.h"
#include "engine/sql/statement_table_lock.h"

namespace estampo {
namespace {

using Lines = std::vector<std::string>;

// The key clause; its parameter names are the ones SetKeyParams fills, so the two must change
// together.
const Lines kWhereKey = {" WHERE `Agence` = :Agence ", " AND `Utilisateur` = :Utilisateur ",
                         " AND `Section` = :Section ", " AND `Cle` = :Cle "};
// Appended after the key clause by reads and by the existence test, so a key stored under another
// type is not seen; updates use the key clause alone.
constexpr const char* kWhereType = " AND `ValeurType` = :ValeurType ";
constexpr const char* kSettingsTableName = "Parametres";
// "Table is locked": the write lock of a setting could not be had.
constexpr int kTableLockedCode = 20223;

// Takes the first list by value and returns it extended, so constant lists such as kWhereKey are
// never modified.
Lines Concat(Lines lines, const Lines& more) {
  lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

void SetKeyParams(TABSQuery& query, const SettingKey& key) {
  query.ParamByName("Agence").SetAsString(key.agence);
  query.ParamByName("Utilisateur").SetAsString(key.utilisateur);
  query.ParamByName("Section").SetAsString(key.section);
  query.ParamByName("Cle").SetAsString(key.cle);
}

// The value column of STRING and MEMO rows.
std::string TextColumn(const std::string& valeurType) {
  // Every type but MEMO maps to ValeurChaine; WriteSetting picks ValeurEntier itself before
  // calling this.
  return valeurType == kValeurTypeMemo ? "ValeurMemo" : "ValeurChaine";
}

}  // namespace

// Only configures the component; nothing connects until OpenSettings or a later reconnect.
TDataModuleAbs::TDataModuleAbs() {
  InstallStatementExecutor();
  Parametres.SetDatabaseName(kSettingsComponentName);
  Parametres.SetSessionName(kSettingsSessionName);
  Parametres.MultiUser = true;
  Parametres.Exclusive = false;
  Parametres.MaxConnections = kSettingsMaxConnections;
  Parametres.SetPassword(kSettingsPassword);
}

TDataModuleAbs::~TDataModuleAbs() { Parametres.Close(); }

bool TDataModuleAbs::OpenSettings(const std::string& databasePath) {
  // Opening /a and then /b closes the /a connection and opens /b; opening /a twice keeps the first
  // connection.
  if (Parametres.Connected() && Parametres.DatabaseFileName() != databasePath) Parametres.Close();
  if (!Parametres.Connected()) {
    Parametres.SetDatabaseFileName(databasePath);
    Parametres.Open();
  }
  // Turns CGV rows still typed STRING into MEMO rows by copying the text to ValeurMemo and
  // clearing ValeurChaine; converted rows no longer match, so later opens change nothing.
  auto query = OperationQuery({"UPDATE Parametres SET ", " `ValeurType` = :ValeurType, ",
                               " `ValeurMemo` = `ValeurChaine`, ", " `ValeurChaine` = NULL",
                               " WHERE `Cle` = :Cle ", " AND `ValeurType` = :TypeString"},
                              false);
  query->ParamByName("Cle").SetAsString("CGV");
  query->ParamByName("TypeString").SetAsString(kValeurTypeString);
  query->ParamByName("ValeurType").SetAsString(kValeurTypeMemo);
  query->ExecSQL();
  // Reports the connection state after both the open and the conversion.
  return Parametres.Connected();
}

bool TDataModuleAbs::CloseSettings() {
  if (Parametres.Connected()) Parametres.Close();
  return true;
}

void TDataModuleAbs::Reconnect() {
  // Open reuses the database path set last, so this depends on an earlier OpenSettings.
  if (!Parametres.Connected()) Parametres.Open();
}

std::unique_ptr<TABSQuery> TDataModuleAbs::NewSettingsQuery() {
  Reconnect();
  auto query = std::make_unique<TABSQuery>();
  query->DatabaseName = kSettingsComponentName;
  query->SessionName = kSettingsSessionName;
  return query;
}

std::unique_ptr<TABSQuery> TDataModuleAbs::OperationQuery(Lines lines, bool readOnly) {
  auto query = NewSettingsQuery();
  query->ReadOnly = readOnly;
  query->SetSQL(std::move(lines));
  return query;
}

bool TDataModuleAbs::SettingExists(const SettingKey& key, const std::string& valeurType) {
  auto query =
      OperationQuery(Concat({"SELECT * FROM Parametres"}, Concat(kWhereKey, {kWhereType})), true);
  SetKeyParams(*query, key);
  query->ParamByName("ValeurType").SetAsString(valeurType);
  query->Open();
  // A duplicated key, with two or more rows, counts as absent, just like a missing one.
  const bool one = query->RecordCount() == 1;
  query->Close();
  return one;
}

std::optional<TABSVariant> TDataModuleAbs::ReadValue(const SettingKey& key,
                                                     const std::string& column,
                                                     const std::string& valeurType) {
  auto query = OperationQuery(
      Concat({"SELECT " + column, " FROM Parametres"}, Concat(kWhereKey, {kWhereType})), true);
  SetKeyParams(*query, key);
  query->ParamByName("ValeurType").SetAsString(valeurType);
  query->Open();
  std::optional<TABSVariant> value;
  // Any row count other than one gives nullopt, which the getters turn into the fallback.
  if (query->RecordCount() == 1) value = query->Fields(0).AsVariant();
  query->Close();
  return value;
}

std::string TDataModuleAbs::GetString(const SettingKey& key, const std::string& fallback) {
  const auto value = ReadValue(key, "ValeurChaine", kValeurTypeString);
  // NULL and the empty string both give the fallback, so a stored empty text is never returned as
  // such.
  if (!value || value->GetIsNull()) return fallback;
  const std::string text = value->GetAsString();
  return text.empty() ? fallback : text;
}

std::int32_t TDataModuleAbs::GetInteger(const SettingKey& key, std::int32_t fallback) {
  const auto value = ReadValue(key, "ValeurEntier", kValeurTypeEntier);
  if (!value) return fallback;
  // A missing row gives the fallback, but a row whose integer is NULL gives 0.
  return value->GetIsNull() ? 0 : value->GetAsInteger();
}

std::string TDataModuleAbs::GetMemo(const SettingKey& key, const std::string& fallback) {
  const auto value = ReadValue(key, "ValeurMemo", kValeurTypeMemo);
  if (!value || value->GetIsNull()) return fallback;
  const std::string text = value->GetAsString();
  return text.empty() ? fallback : text;
}

bool TDataModuleAbs::WriteSetting(const SettingKey& key, const std::string& valeurType,
                                  const std::string& value, std::int32_t entier, bool update) {
  assert(valeurType == kValeurTypeString || valeurType == kValeurTypeEntier ||
         valeurType == kValeurTypeMemo);
  const bool isEntier = valeurType == kValeurTypeEntier;
  // For ENTIER the column is ValeurEntier; otherwise TextColumn chooses by type.
  const std::string column = isEntier ? "ValeurEntier" : TextColumn(valeurType);
  Lines lines;
  if (update) {
    // The update matches the key clause only, so it rewrites ValeurType and the chosen column of
    // every row of the key, whatever type that row had.
    lines = Concat(
        {"UPDATE Parametres set ", " `ValeurType` = :ValeurType, ", " `" + column + "` = :Valeur "},
        kWhereKey);
  } else {
    // The insert sets only the key, the type and one value column; the other value columns are
    // left unset.
    lines = {"INSERT INTO Parametres",
             " ( `Agence`, `Utilisateur`, `Section`, `Cle`, `ValeurType`, `" + column + "`)  ",
             " VALUES ", " ( :Agence, :Utilisateur, :Section, :Cle, :ValeurType, :Valeur )"};
  }
  auto query = OperationQuery(std::move(lines), true);
  SetKeyParams(*query, key);
  query->ParamByName("ValeurType").SetAsString(valeurType);
  if (isEntier)
    query->ParamByName("Valeur").SetAsInteger(entier);
  else
    query->ParamByName("Valeur").SetAsString(value);
  query->ExecSQL();
  // True only when exactly one row changed; updating a key with no row, or with duplicate rows,
  // gives false.
  return query->RowsAffected() == 1;
}

bool TDataModuleAbs::InsertSetting(const SettingKey& key, const std::string& valeurType,
                                   const std::string& value, std::int32_t entier) {
  return WriteSetting(key, valeurType, value, entier, false);
}

bool TDataModuleAbs::UpdateSetting(const SettingKey& key, const std::string& valeurType,
                                   const std::string& value, std::int32_t entier) {
  return WriteSetting(key, valeurType, value, entier, true);
}

bool TDataModuleAbs::SetSetting(const SettingKey& key, const std::string& valeurType,
                                const std::string& value, std::int32_t entier) {
  // The existence test and the write run under the table's write lock: two processes setting
  // the same new key would otherwise both find no row and both insert one, after which the key
  // reads as absent. Another process's test waits for the lock (its reads and its own write
  // lock are refused while this one is held), and then finds the row.
  Reconnect();
  // The cursor opens the settings table to reach its disk table, and the lock is taken on that
  // table for this session. The lock object lives until the function returns, so it covers both
  // the test and whichever write follows.
  TABSLocalCursor table(Parametres, kSettingsTableName, false, true);
  const TABSStatementTableLock lock(*table.DiskTable(), Parametres.SessionID(), kTableLockedCode);
  // SettingExists checks the key together with its type, while UpdateSetting matches the key
  // alone.
  return SettingExists(key, valeurType) ? UpdateSetting(key, valeurType, value, entier)
                                        : InsertSetting(key, valeurType, value, entier);
}

bool TDataModuleAbs::SetString(const SettingKey& key, const std::string& value) {
  return SetSetting(key, kValeurTypeString, value, 0);
}

bool TDataModuleAbs::SetInteger(const SettingKey& key, std::int32_t value) {
  // ENTIER rows ignore the text, so an empty one is passed.
  return SetSetting(key, kValeurTypeEntier, "", value);
}

bool TDataModuleAbs::SetMemo(const SettingKey& key, const std::string& value) {
  return SetSetting(key, kValeurTypeMemo, value, 0);
}

int TDataModuleAbs::DeleteSettings(const SettingsDeletion& rows) {
  auto query = NewSettingsQuery();
  // Utilisateur is not in this clause, so rows of every user of the agence and section match
  // unless usersOnly narrows them.
  Lines lines = {" DELETE FROM Parametres", " WHERE `Agence` = :Agence "};
  // usersOnly keeps only rows that have a user, sparing rows whose Utilisateur is NULL.
  if (rows.usersOnly) lines.push_back(" AND `Utilisateur` IS NOT NULL ");
  lines.push_back(" AND `Section` = :Section ");
  // The keys form one OR group, each bound to a parameter named after the key: keys {"A","B"} give
  // " AND (`Cle` = :A OR `Cle` = :B)". With no keys, every row of the agence and section is
  // deleted.
  if (!rows.keys.empty()) {
    std::string keys;
    for (const std::string& cle : rows.keys)
      keys += (keys.empty() ? " AND (`Cle` = :" : " OR `Cle` = :") + cle;
    lines.push_back(keys + ")");
  }
  query->SetSQL(std::move(lines));
  query->ParamByName("Agence").SetAsString(rows.agence);
  query->ParamByName("Section").SetAsString(rows.section);
  for (const std::string& cle : rows.keys) query->ParamByName(cle).SetAsString(cle);
  query->ExecSQL();
  assert(query->RowsAffected() >= 0);
  return static_cast<int>(query->RowsAffected());
}

}  // namespace estampo
