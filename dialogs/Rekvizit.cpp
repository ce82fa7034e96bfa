/*
 * Edits one database row through bound boxes on a scrolling surface, with the dataset work done
 * off the GUI thread. Showing the window reopens IBQuery2, the button saves pending changes, and
 * closing the window closes the query and frees the editor. Around each piece of that work a
 * DetailsChangesHeld keeps the dataset from calling widgets on the wrong thread, and tells them
 * once at the end. A close that arrives during the work is refused, remembered in closePending_
 * and repeated later. The event overrides and the button run their work through RunHandler, so
 * errors end in the default report.
 */
#include "Rekvizit.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTimer>

#include "DBEdit.h"
#include "DesktopPlacement.h"
#include "DMod.h"
#include "HandlerGuard.h"
#include "InstitutionDetails.h"
#include "OutsideWork.h"

TForm20* Form20 = nullptr;

namespace {

constexpr int kClientWidth = 776;
constexpr int kClientHeight = 202;
constexpr int kFullWidth = 685;
constexpr int kMediumWidth = 379;
constexpr int kShortWidth = 189;
constexpr int kBoxHeight = 21;
constexpr int kBoxLeft = 16;
constexpr int kLabelLeft = 12;
constexpr int kLabelAbove = 16;
constexpr int kFirstBoxTop = 26;
constexpr int kRowPitch = 48;
// Rows count from 0 to 10. Twelve boxes fit because the last row holds two, the second at x = 16 +
// 189 + 27 = 232.
constexpr int kRows = 11;
constexpr int kSecondColumnLeft = kBoxLeft + kShortWidth + 27;
// Comes to 26 + 10 * 48 + 21 + 12 = 539 pixels against 202 shown, which is why the surface
// scrolls. A new row needs kRows raised, or it falls outside the content.
constexpr int kContentHeight = kFirstBoxTop + (kRows - 1) * kRowPitch + kBoxHeight + 12;

QFont FormFont(bool bold) {
  // MS Sans Serif where the system has it; otherwise the nearest sans serif.
  QFont font(QStringLiteral("MS Sans Serif"), 8);
  font.setStyleHint(QFont::SansSerif);
  font.setBold(bold);
  return font;
}

// Row 0 is at 26, row 3 at 170 and row 10 at 506, in the content's coordinates and not the
// window's.
int BoxTop(int row) { return kFirstBoxTop + row * kRowPitch; }

// Takes the left edge of the box, not of the label: the label goes 4 pixels further left and 16
// above the box, so row 0 gives (12, 10). Its size depends on the font, so adjustSize() follows
// setFont().
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& caption, int left, int row) {
  auto* label = new QLabel(caption, parent);
  label->setObjectName(QString::fromLatin1(name));
  label->setFont(FormFont(false));
  label->adjustSize();
  label->move(left - (kBoxLeft - kLabelLeft), BoxTop(row) - kLabelAbove);
  return label;
}

// The label that names a box, or nullptr.
const QLabel* LabelOf(const QWidget* box) {
  // Searches the box's siblings alone, so a label and its box must have the same parent. The save
  // button has no label and gives nullptr.
  for (const QLabel* label : box->parentWidget()->findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
    if (label->buddy() == box) return label;
  return nullptr;
}

TDBEdit* MakeBox(QWidget* parent, const char* name, const char* dataField, int left, int row, int width) {
  auto* box = new TDBEdit(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setFont(FormFont(true));
  box->setGeometry(left, BoxTop(row), width, kBoxHeight);
  // Without a data module the box stays unbound and the form can still be built; FormShow then
  // raises the error that the user sees.
  if (DMv) box->SetDataSource(&DMv->DataSource2);
  box->SetDataField(dataField);
  return box;
}

}  // namespace

TForm20::TForm20(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint) {
  setObjectName(QStringLiteral("Form20"));
  setWindowTitle(QStringLiteral("Реквизиты учреждения"));
  setFont(FormFont(false));
  setFixedSize(kClientWidth, kClientHeight);
  new DesktopPlacement(*this, std::nullopt);  // centred on the desktop
  // Closing deletes the object, so it has to be made with new and not on the stack.
  setAttribute(Qt::WA_DeleteOnClose);

  ScrollBox = new QScrollArea(this);
  ScrollBox->setObjectName(QStringLiteral("ScrollBox"));
  ScrollBox->setFrameShape(QFrame::NoFrame);
  ScrollBox->setGeometry(0, 0, kClientWidth, kClientHeight);
  ScrollBox->setFocusPolicy(Qt::NoFocus);  // the area itself is no stop of the tab order
  ScrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ScrollBox->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("ScrollContent"));
  // The vertical bar is always shown, so its width can be taken off before the window appears.
  // With the horizontal bar switched off, wider content would be cut at the right.
  const int scrollBarWidth = ScrollBox->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, ScrollBox);
  content->setFixedSize(kClientWidth - scrollBarWidth, kContentHeight);

  Label2 = MakeLabel(content, "Label2", QStringLiteral("Краткое наименование"), kBoxLeft, 0);
  DBEdit2 = MakeBox(content, "DBEdit2", "NAME", kBoxLeft, 0, kMediumWidth);
  Label3 = MakeLabel(content, "Label3", QStringLiteral("Полное наименование"), kBoxLeft, 1);
  DBEdit3 = MakeBox(content, "DBEdit3", "NAME_FULL", kBoxLeft, 1, kFullWidth);
  Label6 = MakeLabel(content, "Label6", QStringLiteral("Адрес"), kBoxLeft, 2);
  DBEdit6 = MakeBox(content, "DBEdit6", "ADRES", kBoxLeft, 2, kFullWidth);
  Label7 = MakeLabel(content, "Label7", QStringLiteral("Руководитель"), kBoxLeft, 3);
  DBEdit7 = MakeBox(content, "DBEdit7", "GLAV_VR", kBoxLeft, 3, kMediumWidth);

  // QIcon derives the disabled image from the normal one.
  BitBtn4 = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Сохранить"), content);
  BitBtn4->setObjectName(QStringLiteral("BitBtn4"));
  BitBtn4->setToolTip(QStringLiteral("Запомнить"));
  // Push buttons in a QDialog are auto-default unless told otherwise, and Enter pressed in a box
  // could then start a save.
  BitBtn4->setAutoDefault(false);
  BitBtn4->setDefault(false);
  // Its right edge meets that of the full-width boxes: 16 + 685 = 701. At 27 high it starts 3
  // above the 21-high box of row 3, so both share a middle line.
  BitBtn4->setGeometry(kBoxLeft + kFullWidth - 105, BoxTop(3) - 3, 105, 27);

  Label1 = MakeLabel(content, "Label1", QStringLiteral("Главный бухгалтер"), kBoxLeft, 4);
  DBEdit1 = MakeBox(content, "DBEdit1", "GLAV_BUH", kBoxLeft, 4, kMediumWidth);
  Label4 = MakeLabel(content, "Label4", QStringLiteral("Расчетный счет"), kBoxLeft, 5);
  DBEdit4 = MakeBox(content, "DBEdit4", "R_CH", kBoxLeft, 5, kShortWidth);
  Label5 = MakeLabel(content, "Label5", QStringLiteral("Банк"), kBoxLeft, 6);
  DBEdit5 = MakeBox(content, "DBEdit5", "BANK", kBoxLeft, 6, kMediumWidth);
  Label8 = MakeLabel(content, "Label8", QStringLiteral("БИК"), kBoxLeft, 7);
  DBEdit8 = MakeBox(content, "DBEdit8", "BIK", kBoxLeft, 7, kShortWidth);
  DBEdit9 = MakeBox(content, "DBEdit9", "INN", kBoxLeft, 8, kShortWidth);
  Label9 = MakeLabel(content, "Label9", QStringLiteral("ИНН"), kBoxLeft, 8);
  DBEdit10 = MakeBox(content, "DBEdit10", "KPP", kBoxLeft, 9, kShortWidth);
  Label10 = MakeLabel(content, "Label10", QStringLiteral("КПП"), kBoxLeft, 9);
  DBEdit11 = MakeBox(content, "DBEdit11", "KOR_SCHET", kBoxLeft, 10, kShortWidth);
  Label11 = MakeLabel(content, "Label11", QStringLiteral("Кор. счет"), kBoxLeft, 10);
  Label12 = MakeLabel(content, "Label12", QStringLiteral("Код ОГРН"), kSecondColumnLeft, 10);
  DBEdit12 = MakeBox(content, "DBEdit12", "KOD_OGRN", kSecondColumnLeft, 10, kShortWidth);

  // The scroll area takes ownership of the content, which was made without a parent.
  ScrollBox->setWidget(content);
  // Buddies are set once all the pairs exist, since some boxes are made before their labels.
  // BringIntoView finds a caption through this link, so a box left out here would scroll into view
  // without it.
  for (const auto& [label, box] : {std::pair{Label2, DBEdit2}, {Label3, DBEdit3}, {Label6, DBEdit6}, {Label7, DBEdit7},
                                   {Label1, DBEdit1}, {Label4, DBEdit4}, {Label5, DBEdit5}, {Label8, DBEdit8},
                                   {Label9, DBEdit9}, {Label10, DBEdit10}, {Label11, DBEdit11}, {Label12, DBEdit12}})
    label->setBuddy(box);

  // The chain is built from the front, each call putting its second widget after its first. The
  // save button comes between rows 3 and 4, as it stands on the form.
  setTabOrder(DBEdit2, DBEdit3);
  setTabOrder(DBEdit3, DBEdit6);
  setTabOrder(DBEdit6, DBEdit7);
  setTabOrder(DBEdit7, BitBtn4);
  setTabOrder(BitBtn4, DBEdit1);
  setTabOrder(DBEdit1, DBEdit4);
  setTabOrder(DBEdit4, DBEdit5);
  setTabOrder(DBEdit5, DBEdit8);
  setTabOrder(DBEdit8, DBEdit9);
  setTabOrder(DBEdit9, DBEdit10);
  setTabOrder(DBEdit10, DBEdit11);
  setTabOrder(DBEdit11, DBEdit12);
  DBEdit2->setFocus(Qt::OtherFocusReason);

  // Whatever moves the focus (Tab, a click, a mnemonic), the focused box is brought into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    // The signal reports focus changes in the whole program, and the new widget is null when the
    // focus leaves it, so widgets outside this surface are passed over.
    if (now && ScrollBox->widget() && ScrollBox->widget()->isAncestorOf(now)) BringIntoView(now);
  });
  connect(BitBtn4, &QPushButton::clicked, this, Guarded([this] { BitBtn4Click(); }));
}

TForm20::~TForm20() { FormDestroy(); }

// The widget and its label, whole, with a little room above and below; the scroll area's own
// Tab handling afterwards finds the text cursor visible and leaves it so.
void TForm20::BringIntoView(const QWidget* widget) {
  // Geometry is relative to the parent. It can be compared with the scroll position because the
  // boxes lie directly on the content.
  QRect wanted = widget->geometry();
  if (const QLabel* label = LabelOf(widget)) wanted |= label->geometry();
  // As much room as the first label has above it: the first box scrolls the view to its top.
  constexpr int room = kFirstBoxTop - kLabelAbove;
  QScrollBar* bar = ScrollBox->verticalScrollBar();
  const int shownHeight = ScrollBox->viewport()->height();
  if (wanted.top() - room < bar->value()) {
    // For row 0 the label's top is 10, so the view goes to 0.
    bar->setValue(wanted.top() - room);
  } else if (wanted.bottom() + room >= bar->value() + shownHeight) {
    // QRect::bottom() is the last row of pixels inside, hence the + 1. For row 10 it is 506 + 21 -
    // 1 = 526, and the bar goes to 526 + 10 - 202 + 1 = 335, which shows pixels 335 to 536.
    bar->setValue(wanted.bottom() + room - shownHeight + 1);
  }
}

DetailsChangesHeld::DetailsChangesHeld(TDMv& dm) : dm_(dm), tell_(std::move(dm.IBQuery2.OnDataChange)) {
  dm_.IBQuery2.OnDataChange = [this] { changed_ = true; };
}

DetailsChangesHeld::~DetailsChangesHeld() {
  // The real callback goes back first, then is called on the thread that ends this object, however
  // many changes came. As a destructor it also runs when the work threw, so the boxes get their
  // callback back after a failure too.
  dm_.IBQuery2.OnDataChange = std::move(tell_);
  if (changed_ && dm_.IBQuery2.OnDataChange) dm_.IBQuery2.OnDataChange();
}

void TForm20::BitBtn4Click() {
  if (!DMv) return;
  const TDataSetState state = DMv->DataSource2.State();
  // A row no longer in edit or insert state may still have updates waiting, so the state alone
  // does not decide. With nothing to save, no work is started.
  if (state == TDataSetState::dsInsert || state == TDataSetState::dsEdit || DMv->IBQuery2.UpdatesPending()) {
    TDMv& dm = *DMv;
    const DetailsChangesHeld held(dm);
    RunOutside([&] { SaveInstitutionDetails(dm); });
  }
}

void TForm20::FormClose() {
  if (DMv) {
    TDMv& dm = *DMv;
    const DetailsChangesHeld held(dm);
    // Not through RunOutside: the window is closing already, so no close has to be repeated
    // afterwards.
    RunOutsideGuiThread([&] { dm.IBQuery2.Close(); });
  }
  // Set again, so the editor frees itself even if the attribute was cleared after the constructor.
  setAttribute(Qt::WA_DeleteOnClose);
}

void TForm20::FormDestroy() {
  // The comparison keeps a late deletion of one editor from clearing the pointer to another.
  if (Form20 == this) Form20 = nullptr;
}

void TForm20::FormShow() {
  if (!DMv) throw EDatabaseError("The data module is not made");
  TDMv& dm = *DMv;
  const DetailsChangesHeld held(dm);
  RunOutside([&] {
    // Closing first makes Open() read the row anew at this showing.
    dm.IBQuery2.Close();
    dm.IBQuery2.Open();
  });
}

void TForm20::RunOutside(const std::function<void()>& work) {
  // A destructor does this so that the remembered close is also repeated when the work throws, as
  // with EHandlerStopped.
  struct CloseAfterwards {
    TForm20& editor;
    ~CloseAfterwards() {
      if (!editor.closePending_) return;
      editor.closePending_ = false;
      // Waits for the event loop, because a direct close() would run FormClose while the calling
      // handler and its DetailsChangesHeld are still on the stack. With the editor as context, the
      // timer does nothing if the editor is gone by then.
      QTimer::singleShot(0, &editor, [editor = &editor] { editor->close(); });
    }
  } const closeAfterwards{*this};
  // Disabling the scroll area disables the boxes and the save button in it; the title bar still
  // works, so a close can arrive meanwhile.
  RunOutsideGuiThread(work, {ScrollBox});
}

// The editor is closed only from its title bar: Escape does nothing.
void TForm20::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Cancel)) {
    // Accepted, so the key does not travel on to a parent widget, and kept from QDialog, which
    // would reject the dialog.
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

// Spontaneous shows come from the window system, for example on restoring a minimised window. They
// skip FormShow, which would reread the row under the user's edits.
void TForm20::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // An error is shown by the default report and the editor opens all the same.
  if (!event->spontaneous()) RunHandler([this] { FormShow(); });
}

void TForm20::closeEvent(QCloseEvent* event) {
  // Not while its row is being read or saved: the close comes again afterwards.
  if (OutsideWorkRunning()) {
    closePending_ = true;
    event->ignore();
    return;
  }
  // FormClose processes events while it waits, so a second close can come in here and is turned
  // away by the check above. If closing the query fails, the error is shown and the window still
  // closes.
  RunHandler([this] { FormClose(); });
  QDialog::closeEvent(event);
}
