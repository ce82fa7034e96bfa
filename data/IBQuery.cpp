// The buffered dataset with cached updates, its fields and its data source.
#include "IBQuery.h"

#include <algorithm>
#include <charconv>

#include "IBXGate.h"

using ibx_internal::OptionalRegistration;

namespace {

constexpr const char* kOldPrefix = "OLD_";

// Works on ASCII letters whatever the locale, so Windows-1251 letters above 127 are compared
// exactly as they stand.
char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return UpperAscii(x) == UpperAscii(y);
         });
}

// "OLD_COD" and "old_cod" pass; "OLD_" alone does not, because no column name would be left after
// the prefix.
bool StartsWithOld(std::string_view name) {
  const std::string_view prefix = kOldPrefix;
  return name.size() > prefix.size() && SameName(name.substr(0, prefix.size()), prefix);
}

// Goes by the C++ class of the field object, not by the column's type in the result.
bool IsIntegerField(const TField& field) { return dynamic_cast<const TIntegerField*>(&field) != nullptr; }

// Takes the whole text or nothing: " 42 " gives 42, while "12a", blank text and a number beyond
// the range of long long give nullopt.
std::optional<long long> ParseInteger(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  // from_chars accepts a minus sign but no plus sign, so the plus is removed first.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  long long value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// TField

TField::TField(std::string fieldName, std::string origin, int size, bool required)
    : fieldName_(std::move(fieldName)), origin_(std::move(origin)), size_(size), required_(required) {}

std::string TField::AsString() const {
  if (!dataset_) return {};
  return dataset_->CurrentValue(*this).value_or(std::string());
}

// Also true for an unbound field, a closed dataset and one without rows, since CurrentValue has
// nothing to give there.
bool TField::IsNull() const { return !dataset_ || !dataset_->CurrentValue(*this).has_value(); }

void TField::SetAsString(const std::string& value) {
  if (!dataset_) throw EDatabaseError(ibx_text::Format(ibx_text::FieldWithoutDataset, {fieldName_}));
  // Empty text is stored as null, as a bound edit box that was cleared means it.
  if (value.empty()) {
    dataset_->SetCurrentValue(*this, std::nullopt);
    return;
  }
  if (IsIntegerField(*this)) {
    const auto number = ParseInteger(value);
    if (!number) throw EDatabaseError(ibx_text::Format(ibx_text::NotAnInteger, {value}));
    // Writing the parsed number back gives one spelling, so " +007" is stored as "7", and BindRow
    // can parse it again later.
    dataset_->SetCurrentValue(*this, std::to_string(*number));
    return;
  }
  // One byte a character: the text is Windows-1251.
  dataset_->SetCurrentValue(*this, size_ > 0 ? value.substr(0, static_cast<std::size_t>(size_)) : value);
}

// Goes through SetCurrentValue, so a browsing dataset starts editing here too.
void TField::Clear() {
  if (!dataset_) throw EDatabaseError(ibx_text::Format(ibx_text::FieldWithoutDataset, {fieldName_}));
  dataset_->SetCurrentValue(*this, std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// TIBQuery

struct TIBQuery::Impl {
  // Decides which statement ApplyUpdates runs for the row; Unchanged rows are passed over.
  enum class Kind { Unchanged, Modified, Inserted, Deleted };
  struct Row {
    RowValues asRead;   // the values read from the server (all null for a new row)
    RowValues current;  // the values posted into the cache
    Kind kind = Kind::Unchanged;
  };

  bool active = false;
  TDataSetState state = TDataSetState::dsInactive;
  std::vector<Row> rows;
  // Stays 0 when there are no rows, so test rows for emptiness before indexing with it.
  std::size_t currentRow = 0;
  // Holds one value per field, in the order of fields_, while editing; it is empty in the other
  // states.
  RowValues editBuffer;  // the row being edited or inserted
  // On the lists of its transaction and connection while open, so that a commit or a detach
  // closes it.
  OptionalRegistration<TIBTransaction> onTransaction;
  OptionalRegistration<TIBDatabase> onDatabase;

  bool Editing() const { return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert; }

  // Empties the change cache: the rows of kind `dropped` go, every other row keeps what was
  // applied (or gets back what was read) and is marked unchanged.
  enum class Keep { Applied, AsRead };
  // A row read as "A" and posted as "B" ends with "B" in both copies under Applied and with "A" in
  // both under AsRead. Either way the two copies agree afterwards, as Unchanged requires.
  void SettleCache(Kind dropped, Keep keep) {
    std::erase_if(rows, [dropped](const Row& row) { return row.kind == dropped; });
    for (Row& row : rows) {
      if (keep == Keep::Applied) {
        row.asRead = row.current;
      } else {
        row.current = row.asRead;
      }
      row.kind = Kind::Unchanged;
    }
    // Rows may have gone, so the index is pulled back: index 4 with 3 rows left becomes 2. The
    // empty case is separate because size() - 1 would wrap around.
    currentRow = std::min(currentRow, rows.empty() ? 0 : rows.size() - 1);
  }
};

TIBQuery::TIBQuery(std::string name) : impl_(std::make_unique<Impl>()), name_(std::move(name)) {}

// Impl and its registrations go without a call to Close, so OnDataChange is not called.
TIBQuery::~TIBQuery() = default;

// The dataset keeps the pointer but does not own the field. The field's position here is its index
// in every RowValues, so add fields before Open: rows buffered earlier would have no slot for a
// later one.
void TIBQuery::AddField(TField* field) {
  field->Bind(this);
  fields_.push_back(field);
}

TField* TIBQuery::FindField(std::string_view name) const {
  const auto found = std::find_if(fields_.begin(), fields_.end(),
                                  [&](const TField* field) { return SameName(field->FieldName(), name); });
  return found == fields_.end() ? nullptr : *found;
}

TField& TIBQuery::FieldByName(std::string_view name) const {
  if (TField* field = FindField(name)) return *field;
  throw EDatabaseError(ibx_text::Format(ibx_text::DatasetFieldNotFound, {name_, name}));
}

namespace {

// Position of each persistent field's column in the result.
std::vector<std::size_t> ColumnsOfFields(const std::string& datasetName, const std::vector<TField*>& fields,
                                         const TIBSQL& reader) {
  // Matching by name lets the select list its columns in another order or have extra ones: fields
  // COD, NAME over a result NAME, X, COD give {2, 0}. A field without a column throws before any
  // row is read.
  std::vector<std::size_t> columns;
  columns.reserve(fields.size());
  for (const TField* field : fields) {
    std::size_t index = 0;
    while (index < reader.FieldCount() && !SameName(reader.Field(index).Name(), field->FieldName())) ++index;
    if (index == reader.FieldCount())
      throw EDatabaseError(ibx_text::Format(ibx_text::DatasetFieldNotFound, {datasetName, field->FieldName()}));
    columns.push_back(index);
  }
  return columns;
}

}  // namespace

// Rows are collected in a local vector and Impl is changed only after the last one is read, so a
// failure on the way leaves the dataset closed. A connection or transaction started here is not
// undone in that case.
void TIBQuery::Open() {
  Impl& impl = *impl_;
  if (impl.active) return;
  if (!Database) throw EIBClientError(ibx_text::DatabaseNotAssigned);
  if (!Transaction) throw EIBClientError(ibx_text::TransactionNotAssigned);
  // The connection comes first because a transaction can only start on an attached database. A
  // transaction already running is joined as it is.
  Database->Open();
  if (!Transaction->InTransaction()) Transaction->StartTransaction();

  TIBSQL reader;
  reader.SetDatabase(Database);
  reader.SetTransaction(Transaction);
  reader.SQL.SetText(SQL.Text());
  reader.Prepare();
  const std::vector<std::size_t> columns = ColumnsOfFields(name_, fields_, reader);

  std::vector<Impl::Row> rows;
  // At least 1, so that the reserve in the loop still makes room when BufferChunks is 0 or
  // negative.
  const auto chunk = static_cast<std::size_t>(std::max(BufferChunks, 1));
  for (reader.ExecQuery(); !reader.Eof(); reader.Next()) {
    // BufferChunks sets how the buffer grows, not how many rows are read: with 1000, a full vector
    // gets room for 1000 more.
    if (rows.size() == rows.capacity()) rows.reserve(rows.size() + chunk);
    RowValues values;
    values.reserve(columns.size());
    for (const std::size_t column : columns) {
      const TIBXSQLVAR& value = reader.Field(column);
      values.push_back(value.IsNull() ? std::nullopt : std::optional<std::string>(value.AsString()));
    }
    // Both copies start equal. Post changes only the current one, which leaves the values as read
    // for the OLD_ parameters and for CancelUpdates.
    rows.push_back({values, values, Impl::Kind::Unchanged});
  }
  reader.Close();

  impl.rows = std::move(rows);
  impl.currentRow = 0;
  impl.editBuffer.clear();
  impl.active = true;
  impl.state = TDataSetState::dsBrowse;
  impl.onTransaction.emplace(*Transaction, *this);
  impl.onDatabase.emplace(*Database, *this);
  if (OnDataChange) OnDataChange();
}

void TIBQuery::Close() {
  Impl& impl = *impl_;
  if (!impl.active) return;
  impl.active = false;
  impl.state = TDataSetState::dsInactive;
  impl.rows.clear();
  impl.editBuffer.clear();
  impl.currentRow = 0;
  impl.onTransaction.reset();
  impl.onDatabase.reset();
  // Called last, once the state is complete, so a listener that reads fields now finds a closed
  // dataset.
  if (OnDataChange) OnDataChange();
}

bool TIBQuery::Active() const { return impl_->active; }

TDataSetState TIBQuery::State() const { return impl_->state; }

// A first row being inserted exists only in the edit buffer; it counts as content here while
// RecordCount is still 0.
bool TIBQuery::IsEmpty() const { return impl_->rows.empty() && impl_->state != TDataSetState::dsInsert; }

std::size_t TIBQuery::RecordCount() const { return impl_->rows.size(); }

namespace {
void CheckActive(bool active, const std::string& name) {
  if (!active) throw EDatabaseError(ibx_text::Format(ibx_text::DatasetClosed, {name}));
}
}  // namespace

void TIBQuery::Edit() {
  Impl& impl = *impl_;
  CheckActive(impl.active, name_);
  if (impl.Editing()) return;
  if (impl.rows.empty()) {
    Insert();
    return;
  }
  // Editing works on a copy, so Cancel has only to drop it. The copy starts from the posted
  // values, so earlier changes not yet applied are kept.
  impl.editBuffer = impl.rows[impl.currentRow].current;
  impl.state = TDataSetState::dsEdit;
  if (OnDataChange) OnDataChange();
}

void TIBQuery::Insert() {
  Impl& impl = *impl_;
  CheckActive(impl.active, name_);
  // An open edit is posted first. If that fails, the exception leaves here and no new row is
  // begun.
  if (impl.Editing()) Post();
  impl.editBuffer.assign(fields_.size(), std::nullopt);
  impl.state = TDataSetState::dsInsert;
  if (OnDataChange) OnDataChange();
}

void TIBQuery::Post() {
  Impl& impl = *impl_;
  CheckActive(impl.active, name_);
  if (!impl.Editing()) return;
  // The check comes before any change to the rows. A cleared text counts as missing because
  // SetAsString stores it as null.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (fields_[i]->Required() && !impl.editBuffer[i]) {
      // A new row that cannot be posted is dropped; an edited row stays in editing.
      if (impl.state == TDataSetState::dsInsert) Cancel();
      throw EDatabaseError(ibx_text::Format(ibx_text::FieldRequired, {fields_[i]->FieldName()}));
    }
  }
  if (impl.state == TDataSetState::dsInsert) {
    const RowValues nothingRead(fields_.size(), std::nullopt);
    // The new row goes in front of the current one and becomes current itself: with index 2 of 5
    // rows it takes index 2 and the old row moves to 3. The index is taken before the insert,
    // which may invalidate the iterator.
    const auto at = impl.rows.begin() + static_cast<std::ptrdiff_t>(std::min(impl.currentRow, impl.rows.size()));
    impl.currentRow = static_cast<std::size_t>(at - impl.rows.begin());
    impl.rows.insert(at, Impl::Row{nothingRead, impl.editBuffer, Impl::Kind::Inserted});
  } else {
    Impl::Row& row = impl.rows[impl.currentRow];
    row.current = impl.editBuffer;
    // A row that is still Inserted keeps that kind when it is edited again, since the server does
    // not have it yet and needs the insert statement.
    if (row.kind == Impl::Kind::Unchanged) row.kind = Impl::Kind::Modified;
  }
  impl.editBuffer.clear();
  impl.state = TDataSetState::dsBrowse;
  if (OnDataChange) OnDataChange();
  // Without cached updates the row is sent at once. The state is dsBrowse by now, so ApplyUpdates
  // does not call Post again; if it fails, the row stays pending in the cache.
  if (!CachedUpdates) ApplyUpdates();
}

// A row being inserted is not yet among the rows, so dropping the buffer removes it. Rows posted
// earlier stay pending until they are applied or CancelUpdates is called.
void TIBQuery::Cancel() {
  Impl& impl = *impl_;
  if (!impl.Editing()) return;
  impl.editBuffer.clear();
  impl.state = TDataSetState::dsBrowse;
  if (OnDataChange) OnDataChange();
}

bool TIBQuery::UpdatesPending() const {
  return std::any_of(impl_->rows.begin(), impl_->rows.end(),
                     [](const Impl::Row& row) { return row.kind != Impl::Kind::Unchanged; });
}

namespace {

// Binds every parameter of a prepared update statement from one cached row: OLD_X takes the
// value of X as read, every other name the current value.
void BindRow(TIBSQL& statement, const std::vector<TField*>& fields, const TIBQuery::RowValues& asRead,
             const TIBQuery::RowValues& current) {
  for (std::size_t p = 0; p < statement.ParamCount(); ++p) {
    TIBXSQLParam& param = statement.Param(p);
    const std::string& name = param.Name();
    const bool old = StartsWithOld(name);
    // "OLD_COD" leads to COD as read, "COD" to its current value, so a where clause on OLD_COD
    // still finds the row after its key was edited.
    const std::string_view column = old ? std::string_view(name).substr(std::string_view(kOldPrefix).size()) : name;
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [&](const TField* candidate) { return SameName(candidate->FieldName(), column); });
    if (field == fields.end()) throw EIBClientError(ibx_text::Format(ibx_text::ParameterWithoutField, {name}));
    const std::size_t index = static_cast<std::size_t>(field - fields.begin());
    const std::optional<std::string>& value = old ? asRead[index] : current[index];
    if (!value) {
      param.SetNull();
    } else if (IsIntegerField(**field)) {
      const auto number = ParseInteger(*value);
      if (!number) throw EIBClientError(ibx_text::InvalidConversion);
      param.SetInt64(*number);
    } else {
      param.SetString(*value);
    }
  }
}

}  // namespace

// Goes through the rows in buffer order and runs one statement for each pending one, in the
// query's own transaction. Committing or rolling back is left to the caller.
void TIBQuery::ApplyUpdates() {
  Impl& impl = *impl_;
  CheckActive(impl.active, name_);
  // Without CachedUpdates this Post applies the rows itself, and the test below then finds nothing
  // pending.
  if (impl.Editing()) Post();
  if (!UpdatesPending()) return;
  // Every statement runs before any row is marked unchanged, so a failure leaves the whole
  // cache pending and in step with what a rollback restores on the server.
  try {
    if (!UpdateObject) throw EIBClientError(ibx_text::NoUpdateObject);
    for (const Impl::Row& row : impl.rows) {
      const TStrings* text = nullptr;
      switch (row.kind) {
        case Impl::Kind::Unchanged:
          continue;
        case Impl::Kind::Modified:
          text = &UpdateObject->ModifySQL;
          break;
        case Impl::Kind::Inserted:
          text = &UpdateObject->InsertSQL;
          break;
        case Impl::Kind::Deleted:
          text = &UpdateObject->DeleteSQL;
          break;
      }
      TIBSQL statement;
      statement.SetDatabase(Database);
      statement.SetTransaction(Transaction);
      statement.SQL.SetText(text->Text());
      statement.Prepare();
      BindRow(statement, fields_, row.asRead, row.current);
      statement.ExecQuery();
      // One cached row stands for one row on the server, so a statement that touches none or
      // several counts as a failure.
      if (statement.RowsAffected() != 1) throw EIBClientError(ibx_text::UserAbort);
    }
  } catch (const EDatabaseError&) {
    // The server's own text is not shown: every failure of the apply is the one message.
    throw EIBClientError(ibx_text::UserAbort);
  }
  // The applied values now count as read, so the next OLD_ parameters match what the transaction
  // wrote. If that transaction is rolled back later, RestoreValuesAsRead has to put the earlier
  // values back.
  impl.SettleCache(Impl::Kind::Deleted, Impl::Keep::Applied);
  if (OnDataChange) OnDataChange();
}

// Works on the buffer alone and sends nothing to the server. Rows that ApplyUpdates has already
// settled are unchanged by then and keep their values.
void TIBQuery::CancelUpdates() {
  Impl& impl = *impl_;
  if (!impl.active) return;
  impl.editBuffer.clear();
  impl.state = TDataSetState::dsBrowse;
  impl.SettleCache(Impl::Kind::Inserted, Impl::Keep::AsRead);
  if (OnDataChange) OnDataChange();
}

std::optional<std::string> TIBQuery::CurrentValue(const TField& field) const {
  const Impl& impl = *impl_;
  if (!impl.active) return std::nullopt;
  // Fields are found by address, not by name, so another field object with the same name gets no
  // value.
  const auto position = std::find(fields_.begin(), fields_.end(), &field);
  if (position == fields_.end()) return std::nullopt;
  const auto index = static_cast<std::size_t>(position - fields_.begin());
  // The buffer hides the row while editing, so controls see a value before it is posted. This must
  // precede the test for no rows, because an insert into an empty dataset has only the buffer.
  if (impl.Editing()) return impl.editBuffer[index];
  if (impl.rows.empty()) return std::nullopt;
  return impl.rows[impl.currentRow].current[index];
}

void TIBQuery::SetCurrentValue(const TField& field, std::optional<std::string> value) {
  Impl& impl = *impl_;
  CheckActive(impl.active, name_);
  const auto position = std::find(fields_.begin(), fields_.end(), &field);
  if (position == fields_.end())
    throw EDatabaseError(ibx_text::Format(ibx_text::DatasetFieldNotFound, {name_, field.FieldName()}));
  // Edit fills the buffer, or begins an insert when there are no rows, which makes the index below
  // valid. It also calls OnDataChange, so the first change made while browsing is reported twice.
  if (!impl.Editing()) Edit();
  impl.editBuffer[static_cast<std::size_t>(position - fields_.begin())] = std::move(value);
  if (OnDataChange) OnDataChange();
}

// Inserted rows are left out because nothing was read for them. Take this snapshot before
// ApplyUpdates, which replaces the values as read with the applied ones.
std::vector<TIBQuery::RowValues> TIBQuery::ValuesAsRead() const {
  std::vector<RowValues> rows;
  for (const Impl::Row& row : impl_->rows) {
    if (row.kind != Impl::Kind::Inserted) rows.push_back(row.asRead);
  }
  return rows;
}

void TIBQuery::RestoreValuesAsRead(const std::vector<RowValues>& rows) {
  Impl& impl = *impl_;
  if (!impl.active) return;
  impl.editBuffer.clear();
  impl.state = TDataSetState::dsBrowse;
  impl.rows.clear();
  for (const RowValues& values : rows) {
    // Values are indexed by field position, so a row whose width differs from the number of fields
    // is skipped.
    if (values.size() == fields_.size()) impl.rows.push_back({values, values, Impl::Kind::Unchanged});
  }
  impl.currentRow = 0;
  if (OnDataChange) OnDataChange();
}

// ---------------------------------------------------------------------------------------------
// TDataSource

int TDataSource::AddListener(std::function<void()> listener) {
  // Ids count upwards and are not reused, so removing with an old id cannot hit a newer listener.
  const int id = nextId_++;
  listeners_.emplace_back(id, std::move(listener));
  return id;
}

void TDataSource::RemoveListener(int id) {
  std::erase_if(listeners_, [id](const auto& entry) { return entry.first == id; });
}

void TDataSource::NotifyDataChange() {
  // A change reported while the source is disabled is dropped, not kept for later.
  if (!Enabled) return;
  // A listener may remove itself or others while being told.
  const auto listeners = listeners_;
  for (const auto& [id, listener] : listeners) {
    // The loop runs over a copy, so the live list is asked before each call: if listener 1 removes
    // listener 2, listener 2 is not called. One added during the round is first told at the next
    // change.
    const bool stillListening = std::any_of(listeners_.begin(), listeners_.end(),
                                            [id = id](const auto& entry) { return entry.first == id; });
    if (stillListening && listener) listener();
  }
}
