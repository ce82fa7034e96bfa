#include "DBEdit.h"

#include <QFocusEvent>

#include "Encoding.h"
#include "HandlerGuard.h"
#include "IBQuery.h"

namespace {

constexpr int kUnboundMaxLength = 32767;  // QLineEdit's own default

QString UnicodeOf(const std::string& cp1251) { return QString::fromStdString(Utf8FromCp1251(cp1251)); }

bool Editing(TDataSetState state) { return state == TDataSetState::dsEdit || state == TDataSetState::dsInsert; }

}  // namespace

TDBEdit::TDBEdit(QWidget* parent) : QLineEdit(parent) {
  connect(this, &QLineEdit::textEdited, this, &TDBEdit::UserEdited);
  DataChanged();
}

TDBEdit::~TDBEdit() {
  if (source_) source_->RemoveListener(listenerId_);
}

void TDBEdit::SetDataSource(TDataSource* source) {
  if (source == source_) return;
  if (source_) source_->RemoveListener(listenerId_);
  source_ = source;
  listenerId_ = source_ ? source_->AddListener([this] { DataChanged(); }) : 0;
  DataChanged();
}

void TDBEdit::SetDataField(const std::string& fieldName) {
  fieldName_ = fieldName;
  DataChanged();
}

TField* TDBEdit::Field() const {
  if (!source_ || !source_->DataSet || !source_->DataSet->Active()) return nullptr;
  return source_->DataSet->FindField(fieldName_);
}

bool TDBEdit::CanStartEditing() const {
  return source_ && source_->Enabled && (Editing(source_->State()) || source_->AutoEdit);
}

void TDBEdit::DataChanged() {
  if (writingField_) return;
  const TField* field = Field();
  if (!field) {
    // Nothing to show and nowhere to put what is typed.
    setReadOnly(true);
    setMaxLength(kUnboundMaxLength);
    if (!text().isEmpty()) setText(QString());
    return;
  }
  // Setting the text or the length limit puts the cursor at the end, which scrolls a long text's
  // start away: only the box the user works in keeps its cursor, any other shows the start.
  // (The window's focus box, also while a message box has the keyboard.)
  const int cursor = window()->focusWidget() == this ? cursorPosition() : 0;
  setReadOnly(!CanStartEditing());
  const int maxLength = field->Size() > 0 ? field->Size() : kUnboundMaxLength;
  if (maxLength != this->maxLength()) setMaxLength(maxLength);
  const QString shown = UnicodeOf(field->AsString());
  if (shown != text()) setText(shown);
  if (cursorPosition() != cursor) setCursorPosition(std::min(cursor, static_cast<int>(shown.size())));
}

// A box the user has left shows its text's start again (Tab into a long text puts the cursor
// at its end); a menu or another window taking the focus for a moment changes nothing.
void TDBEdit::focusOutEvent(QFocusEvent* event) {
  QLineEdit::focusOutEvent(event);
  if (event->reason() != Qt::PopupFocusReason && event->reason() != Qt::ActiveWindowFocusReason) setCursorPosition(0);
}

void TDBEdit::UserEdited(const QString& text) {
  TField* field = Field();
  if (!field || !CanStartEditing()) {
    DataChanged();
    return;
  }
  // Only the field's own value goes back into the box afterwards: the dataset's change
  // notices while editing starts would otherwise overwrite what was just typed.
  writingField_ = true;
  RunHandler([&] {
    TIBQuery& dataset = *source_->DataSet;
    if (!Editing(dataset.State())) dataset.Edit();
    field->SetAsString(Cp1251FromUtf8(text.toStdString()));
  });
  writingField_ = false;
  // Characters that Windows-1251 cannot hold are stored as '?': show what is stored.
  DataChanged();
}
