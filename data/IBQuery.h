#pragma once
// The buffered dataset with cached updates over one select, its update statements and its
// data source: what the institution details record needs, nothing more.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IBX.h"

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

class TIBQuery;

// A persistent field of a dataset, bound to one result column by name.
class TField {
 public:
  TField(std::string fieldName, std::string origin, int size, bool required);
  virtual ~TField() = default;
  const std::string& FieldName() const { return fieldName_; }
  const std::string& Origin() const { return origin_; }
  int Size() const { return size_; }  // characters of a text field, 0 otherwise
  bool Required() const { return required_; }

  // The current record's value as text (null as empty text).
  std::string AsString() const;
  bool IsNull() const;
  // Puts the dataset into editing when it is browsing; a text is cut at Size() characters.
  void SetAsString(const std::string& value);
  void Clear();  // null

  void Bind(TIBQuery* dataset) { dataset_ = dataset; }
  TIBQuery* DataSet() const { return dataset_; }

 private:
  std::string fieldName_;
  std::string origin_;
  int size_;
  bool required_;
  TIBQuery* dataset_ = nullptr;
};

class TIntegerField : public TField {
 public:
  TIntegerField(std::string fieldName, std::string origin, bool required)
      : TField(std::move(fieldName), std::move(origin), 0, required) {}
};

class TIBStringField : public TField {
 public:
  TIBStringField(std::string fieldName, std::string origin, int size)
      : TField(std::move(fieldName), std::move(origin), size, false) {}
};

class TIBUpdateSQL {
 public:
  TStrings RefreshSQL;
  TStrings ModifySQL;
  TStrings InsertSQL;
  TStrings DeleteSQL;
};

class TIBQuery : public TIBResultHolder {
 public:
  explicit TIBQuery(std::string name);
  ~TIBQuery() override;
  TIBQuery(const TIBQuery&) = delete;
  TIBQuery& operator=(const TIBQuery&) = delete;

  const std::string& Name() const { return name_; }
  TIBDatabase* Database = nullptr;
  TIBTransaction* Transaction = nullptr;
  TStrings SQL;
  bool CachedUpdates = false;
  TIBUpdateSQL* UpdateObject = nullptr;
  int BufferChunks = 1000;
  void AddField(TField* field);  // persistent fields, in declaration order
  const std::vector<TField*>& Fields() const { return fields_; }
  // "<Name>: Field 'X' not found" when the dataset has no such field.
  TField& FieldByName(std::string_view name) const;
  TField* FindField(std::string_view name) const;  // nullptr when there is none

  // Connects the database and starts the transaction when needed, reads all rows.
  void Open();
  void Close();  // discards an edit in progress and the change cache
  bool Active() const;
  TDataSetState State() const;
  bool IsEmpty() const;
  std::size_t RecordCount() const;

  void Edit();    // dsEdit, or dsInsert on an empty dataset
  void Insert();  // a new row with every column null
  void Post();    // checks required fields ("Field 'COD' must have a value"), into the change cache
  void Cancel();
  void ApplyUpdates();   // runs the update statements; any failure is "User abort"
  void CancelUpdates();
  bool UpdatesPending() const;

  // Called whenever state or values change (data sources listen).
  std::function<void()> OnDataChange;

  // For fields.
  std::optional<std::string> CurrentValue(const TField& field) const;
  void SetCurrentValue(const TField& field, std::optional<std::string> value);

  // The buffered rows with their values as read from the server, to put back when work that
  // was applied from the cache is rolled back after all (a commit that fails).
  using RowValues = std::vector<std::optional<std::string>>;
  std::vector<RowValues> ValuesAsRead() const;
  // Cancels an edit in progress and empties the cache; nothing when the dataset is inactive.
  void RestoreValuesAsRead(const std::vector<RowValues>& rows);

 private:
  void CloseResult() override { Close(); }
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string name_;
  std::vector<TField*> fields_;
};

class TDataSource {
 public:
  TIBQuery* DataSet = nullptr;
  bool Enabled = true;
  bool AutoEdit = true;
  TDataSetState State() const { return DataSet ? DataSet->State() : TDataSetState::dsInactive; }
  // Bound controls register here to be told of changes of the dataset.
  int AddListener(std::function<void()> listener);
  void RemoveListener(int id);
  void NotifyDataChange();

 private:
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int nextId_ = 1;
};
