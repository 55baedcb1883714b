/*
 * Shows the EXIF data of one file in a dialog with a row of tabs above a single page. LoadFile
 * reads the file into reader_ and then calls tcChange, which hides the list, the thumbnail panel
 * and the comment box and shows the one the current tab needs. Nothing is kept per tab: each
 * change of tab builds its content again from reader_. ShowEXIFDialog runs the whole course from
 * making the dialog to closing it.
 */
#include "info/ui/EXIFProps.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "sysinfo/ui/DialogUtils.h"
#include "sysinfo/ui/HandlerGuard.h"
#include "sysinfo/ui/LangTexts.h"

namespace lumaro {

namespace {

using TCountFn = int (TEXIF::*)() const;
using TGetFn = TTagEntry (TEXIF::*)(uint16_t) const;

// The six entry lists, one per tab, with the value text of each.
struct TListTab {
  // Count and Get are member pointers, called on the dialog's reader. Text is given the reader
  // too, because a maker note value can only be worded with the maker type known.
  TCountFn Count;
  TGetFn Get;
  std::string (*Text)(const TEXIF&, const TTagEntry&);
};

// The tab's index picks the entry, so the order must match the first six of kTabTexts.
constexpr TListTab kListTabs[] = {
    {&TEXIF::IFD0Count, &TEXIF::GetIFD0Entry, [](const TEXIF&, const TTagEntry& e) { return IFDValueText(e); }},
    {&TEXIF::EXIFCount, &TEXIF::GetEXIFEntry, [](const TEXIF&, const TTagEntry& e) { return EXIFValueText(e); }},
    {&TEXIF::InteropCount, &TEXIF::GetInteropEntry,
     [](const TEXIF&, const TTagEntry& e) { return InteropValueText(e); }},
    {&TEXIF::MakerNoteCount, &TEXIF::GetMakerNoteEntry,
     [](const TEXIF& x, const TTagEntry& e) { return MakerNoteValueText(x.MakerType(), e); }},
    {&TEXIF::IFD1Count, &TEXIF::GetIFD1Entry, [](const TEXIF&, const TTagEntry& e) { return IFDValueText(e); }},
    {&TEXIF::GPSCount, &TEXIF::GetGPSEntry, [](const TEXIF&, const TTagEntry& e) { return GPSValueText(e); }},
};
// The two tabs without a list come straight after the six of kListTabs; a new list tab would move
// both numbers and the language text numbers below.
constexpr int kThumbnailTab = 6;
constexpr int kCommentTab = 7;

// Texts of section "EXIF" of a language file: caption, OK, the eight tabs
// (with their blanks), the three column captions.
const char* const kTabTexts[] = {" IFD 0 ", " EXIF Sub IFD", " EXIF Interoperability IFD ", " Maker Note ",
                                 " IFD 1", " GPS ", " Thumbnail ", " Comment "};
const char* const kColumnTexts[] = {"Tag", "Property", "Value"};
// Tab i takes text 3 + i, so the eight tabs use 3 to 10 and the columns start at 11.
constexpr int kCaptionText = 1, kOkText = 2, kFirstTabText = 3, kFirstColumnText = 11;

// Held inside a function so that it is made at first use, whatever the order in which static
// objects are set up. The reference lets SetEXIFDialogHook replace it.
std::function<bool(Tdlg_lm_EXIF&)>& EXIFDialogHook() {
  static std::function<bool(Tdlg_lm_EXIF&)> hook;
  return hook;
}

// Copies row by row through scanLine, since a QImage lays out its own rows. The result has its own
// pixels and does not depend on the bitmap afterwards.
QImage ImageOf(const TBitmap32& bitmap) {
  QImage image(bitmap.Width(), bitmap.Height(), QImage::Format_ARGB32);
  for (int y = 0; y < bitmap.Height(); ++y)
    std::copy_n(bitmap.ScanLine(y), bitmap.Width(), reinterpret_cast<TColor32*>(image.scanLine(y)));
  // The thumbnail is a JPEG: no transparency, whatever its alpha bytes say.
  return image.convertToFormat(QImage::Format_RGB32);
}

}  // namespace

Tdlg_lm_EXIF::Tdlg_lm_EXIF(QWidget* parent) : QDialog(parent), reader_(std::make_unique<TEXIF>()) {
  setObjectName("dlg_lm_EXIF");
  resize(683, 521);

  tc = new QTabBar(this);
  tc->setObjectName("tc");
  tc->setCursor(Qt::PointingHandCursor);
  QFont bold = tc->font();
  bold.setBold(true);
  tc->setFont(bold);
  tc->setExpanding(false);
  for (const char* text : kTabTexts) tc->addTab(QString::fromUtf8(text));
  // Connected only after the tabs are added: the first added tab becomes current and sends
  // currentChanged, and tcChange would then use List, ImagePanel and Memo before they are made.
  connect(tc, &QTabBar::currentChanged, this, [this] { GuardHandler("EXIF tab", [this] { tcChange(); }); });

  auto* page = new QFrame(this);
  page->setFrameShape(QFrame::StyledPanel);
  auto* pageLayout = new QVBoxLayout(page);
  pageLayout->setContentsMargins(4, 4, 4, 4);

  List = new QTreeWidget(page);
  List->setObjectName("List");
  List->setRootIsDecorated(false);
  List->setColumnCount(3);
  List->setColumnWidth(1, 150);
  List->setColumnWidth(2, 300);
  List->setSelectionBehavior(QAbstractItemView::SelectRows);
  List->setEditTriggers(QAbstractItemView::NoEditTriggers);
  List->header()->setSectionsClickable(false);
  List->setUniformRowHeights(true);
  connect(List, &QTreeWidget::itemDoubleClicked, this,
          [this] { GuardHandler("EXIF list", [this] { ListDblClick(); }); });

  ImagePanel = new QWidget(page);
  ImagePanel->setObjectName("ImagePanel");
  auto* imageLayout = new QVBoxLayout(ImagePanel);
  imageLayout->setContentsMargins(0, 0, 0, 0);
  Image = new QLabel(ImagePanel);
  Image->setObjectName("Image");
  Image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  Label1 = new QLabel(" ", ImagePanel);
  Label1->setObjectName("Label1");
  imageLayout->addWidget(Image, 1);
  imageLayout->addWidget(Label1);

  Memo = new QPlainTextEdit(page);
  Memo->setObjectName("Memo");
  Memo->setReadOnly(true);
  QFont mono("Courier New");
  mono.setStyleHint(QFont::TypeWriter);
  mono.setPixelSize(11);
  Memo->setFont(mono);

  // All three share one place in the layout and start hidden; tcChange shows at most one of them
  // at a time.
  for (QWidget* w : {static_cast<QWidget*>(List), ImagePanel, static_cast<QWidget*>(Memo)}) {
    pageLayout->addWidget(w);
    w->hide();
  }

  Button1 = new QPushButton("OK", this);
  Button1->setObjectName("Button1");
  Button1->setCursor(Qt::PointingHandCursor);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(0);
  layout->addWidget(tc);
  layout->addWidget(page, 1);
  layout->addSpacing(8);
  layout->addWidget(Button1, 0, Qt::AlignRight);
  Translate();
}

Tdlg_lm_EXIF::~Tdlg_lm_EXIF() = default;

void Tdlg_lm_EXIF::Translate() {
  setWindowTitle(LangText("EXIF", kCaptionText, "EXIF Properties"));
  Button1->setText(LangText("EXIF", kOkText, "OK"));
  for (int i = 0; i < tc->count(); ++i) tc->setTabText(i, LangText("EXIF", kFirstTabText + i, kTabTexts[i]));
  QStringList columns;
  for (int i = 0; i < 3; ++i) columns << LangText("EXIF", kFirstColumnText + i, kColumnTexts[i]);
  List->setHeaderLabels(columns);
}

// Calls tcChange directly because loading a file leaves the tab index as it is, so no signal would
// refresh the page.
void Tdlg_lm_EXIF::LoadFile(const QString& fileName) {
  fileName_ = fileName;
  // The reader takes the name as bytes, so it is converted to the encoding Qt uses for file names.
  reader_->LoadFromFile(QFile::encodeName(fileName).toStdString());
  tcChange();
}

void Tdlg_lm_EXIF::tcChange() {
  // Hiding everything first means a thumbnail tab without a thumbnail ends up as an empty page,
  // not with the previous tab's content.
  List->hide();
  ImagePanel->hide();
  Memo->hide();
  const int tab = tc->currentIndex();
  if (tab >= 0 && tab < static_cast<int>(std::size(kListTabs))) {
    FillList(tab);
  } else if (tab == kThumbnailTab) {
    const TBitmap32& thumb = reader_->Thumbnail();
    // Both tests are needed to show the panel: the reader must report a thumbnail and the bitmap
    // must have rows to draw.
    if (reader_->HasThumbnail() && thumb.Height() > 0) {
      Image->setPixmap(QPixmap::fromImage(ImageOf(thumb)));
      Label1->setText(QString("%1 x %2").arg(thumb.Width()).arg(thumb.Height()));
      ImagePanel->show();
    }
  } else if (tab == kCommentTab) {
    Memo->setPlainText(QString::fromStdString(reader_->Comment()));
    Memo->show();
  }
}

void Tdlg_lm_EXIF::FillList(int tab) {
  const TListTab& t = kListTabs[tab];
  // Repainting is off while the list is refilled. Every way out has to turn it on again, hence the
  // catch, or the list would stay frozen after one failed value text. After such an error the list
  // also stays hidden, as tcChange left it.
  List->setUpdatesEnabled(false);
  List->clear();
  try {
    const int count = ((*reader_).*t.Count)();
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < count; ++i) {
      const TTagEntry e = ((*reader_).*t.Get)(static_cast<uint16_t>(i));
      // The tag is shown in hexadecimal with capital digits: 272 becomes 0x110.
      items << new QTreeWidgetItem({"0x" + QString::number(e.Tag, 16).toUpper(),
                                    QString::fromStdString(e.Name), QString::fromStdString(t.Text(*reader_, e))});
      // The tooltip gives the whole value where the column is too narrow for it.
      items.back()->setToolTip(2, items.back()->text(2));
    }
    List->addTopLevelItems(items);
  } catch (...) {
    List->setUpdatesEnabled(true);
    throw;
  }
  List->setUpdatesEnabled(true);
  List->show();
}

void Tdlg_lm_EXIF::ListDblClick() {
  const QTreeWidgetItem* item = List->currentItem();
  // There is no current item in an empty list, for instance.
  if (!item) return;
  // Only for seeing and copying the whole value: the answer is not used.
  QInputDialog::getText(this, item->text(1), item->text(0), QLineEdit::Normal, item->text(2));
}

// Passing an empty function removes the hook, and the dialog is then shown without asking.
void SetEXIFDialogHook(std::function<bool(Tdlg_lm_EXIF&)> hook) { EXIFDialogHook() = std::move(hook); }

// The dialog is loaded before the hook sees it, so the hook gets a filled dialog; if it returns
// false, the dialog is dropped without being shown. With no active window the owner is null and
// the dialog has no parent. The unique_ptr deletes the dialog on every way out, including an error
// from LoadFile.
void ShowEXIFDialog(const QString& fileName) {
  QWidget* owner = QApplication::activeWindow();
  auto dialog = std::make_unique<Tdlg_lm_EXIF>(owner);
  dialog->LoadFile(fileName);
  if (EXIFDialogHook() && !EXIFDialogHook()(*dialog)) return;
  CentreOnScreen(*dialog);
  dialog->exec();
}

}  // namespace lumaro
