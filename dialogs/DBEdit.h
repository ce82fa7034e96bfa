#pragma once
// A line edit bound to one field of a data source: it shows the field's current value, takes
// at most as many characters as the field holds, and typing into it starts editing the row.
#include <string>

#include <QLineEdit>

class TDataSource;
class TField;

class TDBEdit : public QLineEdit {
  Q_OBJECT

 public:
  explicit TDBEdit(QWidget* parent = nullptr);
  ~TDBEdit() override;

  void SetDataSource(TDataSource* source);
  TDataSource* DataSource() const { return source_; }
  void SetDataField(const std::string& fieldName);
  const std::string& DataField() const { return fieldName_; }

  // The bound field while its dataset is open, else nullptr.
  TField* Field() const;
  // Shows the field's value again (the data source calls it on every change).
  void DataChanged();

 protected:
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void UserEdited(const QString& text);
  bool CanStartEditing() const;

  TDataSource* source_ = nullptr;
  int listenerId_ = 0;
  std::string fieldName_;
  bool writingField_ = false;
};
