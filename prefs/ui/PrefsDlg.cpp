/*
 * Builds the Preferences dialog in code and carries the user's choices in and out of it. The
 * constructor creates the pages and controls with captions from PrefsText, then calls FormCreate
 * to fill the list of file types. ShowPrefsDialog copies the caller's choices into the controls,
 * runs the dialog modally and copies the values back only after OK. The check marks in the file
 * type list live in the tree items alone and are dropped with the dialog.
 */
#include "prefs/ui/PrefsDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <memory>

#include "picture/Resamplers.h"
#include "prefs/FileTypes.h"
#include "prefs/Settings.h"
#include "sysinfo/ui/LangTexts.h"

namespace lumaro {

namespace {

// The position of a row is its number in the language section, so a row put in the middle shifts
// the number of each text after it.
struct TPrefsText {
  const char* key;
  const char* english;
};

// The texts of the language section "Prefs", numbered from 1 in this order.
constexpr TPrefsText kTexts[] = {
    {"Caption", "Preferences"},
    {"tsSettings", " Settings "},
    {"tsFileTypes", " Associated file types "},
    {"lFilter", "Stretch filter: "},
    {"ColFileType", "    File Type"},
    {"ColDescription", "Description"},
    {"bUncheckAll", "Uncheck All"},
    {"bCheckAll", "Check All"},
    {"bOK", "OK"},
    {"bCancel", "Cancel"},
    {"lSlideshow", "Slideshow, seconds: "},
    {"cbLoop", "Loop the slideshow"},
};

}  // namespace

// Walks the table counting from 1, so the fourth row, "lFilter", asks for text 4 of "Prefs" and
// hands over its English wording too.
QString PrefsText(const char* key) {
  int number = 0;
  for (const TPrefsText& t : kTexts) {
    ++number;
    if (qstrcmp(t.key, key) != 0) continue;
    return LangText("Prefs", number, t.english);
  }
  return QString::fromLatin1(key);
}

Tdlg_lm_Prefs::Tdlg_lm_Prefs(QWidget* owner) : QDialog(owner) {
  setObjectName("dlg_lm_Prefs");
  setWindowTitle(PrefsText("Caption"));
  setFixedSize(381, 398);  // the client area; the frame is the window manager's

  PageControl = new QTabWidget(this);
  PageControl->setObjectName("PageControl");
  PageControl->setGeometry(8, 8, 365, 345);
  tsSettings = new QWidget;
  tsSettings->setObjectName("tsSettings");
  tsFileTypes = new QWidget;
  tsFileTypes->setObjectName("tsFileTypes");
  PageControl->addTab(tsSettings, PrefsText("tsSettings"));
  PageControl->addTab(tsFileTypes, PrefsText("tsFileTypes"));

  lFilter = new QLabel(PrefsText("lFilter"), tsSettings);
  lFilter->setObjectName("lFilter");
  lFilter->setGeometry(12, 18, 100, 20);
  cbFilter = new QComboBox(tsSettings);  // a drop-down list, no free text
  cbFilter->setObjectName("cbFilter");
  cbFilter->setGeometry(112, 16, 150, 24);
  // Items are added in filter order, so an item's index in the box is the filter index that
  // ShowPrefsDialog passes in and out.
  for (int i = 0; i < kStretchFilterCount; ++i) cbFilter->addItem(QString::fromLatin1(StretchFilterName(i)));

  lSlideshow = new QLabel(PrefsText("lSlideshow"), tsSettings);
  lSlideshow->setObjectName("lSlideshow");
  lSlideshow->setGeometry(12, 54, 100, 20);
  seSlideshow = new QSpinBox(tsSettings);
  seSlideshow->setObjectName("seSlideshow");
  seSlideshow->setGeometry(112, 52, 70, 24);
  // These are the limits ValidSlideshowSeconds checks, so a number picked here is not replaced by
  // the default later.
  seSlideshow->setRange(kSlideshowSecondsMin, kSlideshowSecondsMax);
  seSlideshow->setValue(kSlideshowSecondsDefault);
  cbLoop = new QCheckBox(PrefsText("cbLoop"), tsSettings);
  cbLoop->setObjectName("cbLoop");
  cbLoop->setGeometry(112, 84, 220, 22);

  lvFileTypes = new QTreeWidget(tsFileTypes);
  lvFileTypes->setObjectName("lvFileTypes");
  lvFileTypes->setGeometry(8, 8, 343, 264);
  lvFileTypes->setColumnCount(2);
  lvFileTypes->setHeaderLabels({PrefsText("ColFileType"), PrefsText("ColDescription")});
  lvFileTypes->setColumnWidth(0, 80);
  lvFileTypes->setColumnWidth(1, 210);
  lvFileTypes->setRootIsDecorated(false);
  lvFileTypes->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvFileTypes->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvFileTypes->header()->setSectionsClickable(false);
  lvFileTypes->setSortingEnabled(false);

  bUncheckAll = new QPushButton(PrefsText("bUncheckAll"), tsFileTypes);
  bUncheckAll->setObjectName("bUncheckAll");
  bUncheckAll->setGeometry(188, 280, 80, 25);
  bCheckAll = new QPushButton(PrefsText("bCheckAll"), tsFileTypes);
  bCheckAll->setObjectName("bCheckAll");
  bCheckAll->setGeometry(272, 280, 80, 25);
  connect(bUncheckAll, &QPushButton::clicked, this, [this] { cmCheck(0); });
  connect(bCheckAll, &QPushButton::clicked, this, [this] { cmCheck(1); });

  bOK = new QPushButton(PrefsText("bOK"), this);
  bOK->setObjectName("bOK");
  bOK->setGeometry(217, 364, 75, 25);
  bOK->setDefault(true);
  bCancel = new QPushButton(PrefsText("bCancel"), this);
  bCancel->setObjectName("bCancel");
  bCancel->setGeometry(298, 364, 75, 25);
  connect(bOK, &QPushButton::clicked, this, &QDialog::accept);
  connect(bCancel, &QPushButton::clicked, this, &QDialog::reject);  // Esc rejects too

  // Comes last, because it uses the page control and the list created above.
  FormCreate();
}

void Tdlg_lm_Prefs::FormCreate() {
  PageControl->setCurrentWidget(tsSettings);
  // Emptied first, so that another call does not list the types twice.
  lvFileTypes->clear();
  for (const TFileTypeRow& row : FileTypeRowsFromFilter(FileTypeFilterText())) {
    auto* item = new QTreeWidgetItem(lvFileTypes, {QString::fromStdString(row.extension),
                                                   QString::fromStdString(row.description)});
    // Replaces the item's whole flag set; the user can tick and select a row but not edit or drag
    // it.
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    // The box is drawn only once an item has a check state, so even an unticked row needs one.
    item->setCheckState(0, Qt::Unchecked);
  }
}

void Tdlg_lm_Prefs::cmCheck(int tag) {
  const Qt::CheckState state = tag == 1 ? Qt::Checked : Qt::Unchecked;
  for (int i = 0; i < lvFileTypes->topLevelItemCount(); ++i) lvFileTypes->topLevelItem(i)->setCheckState(0, state);
}

int Tdlg_lm_Prefs::CheckedCount() const {
  int n = 0;
  // Each comparison adds 1 for a ticked row and 0 otherwise.
  for (int i = 0; i < lvFileTypes->topLevelItemCount(); ++i)
    n += lvFileTypes->topLevelItem(i)->checkState(0) == Qt::Checked;
  return n;
}

bool ShowPrefsDialog(QWidget* owner, TPrefsChoices& choices) {
  // Destroyed on every way out, errors included.
  const auto dialog = std::make_unique<Tdlg_lm_Prefs>(owner);
  // An index outside the list is ignored and the box stays on its first item, which OK then stores
  // as 0.
  if (choices.FilterIndex >= 0 && choices.FilterIndex < dialog->cbFilter->count())
    dialog->cbFilter->setCurrentIndex(choices.FilterIndex);
  // Checked before the spin box sees it, since the box would pull 90 down to its limit of 60,
  // whereas the rule for stored values gives the default of 4.
  dialog->seSlideshow->setValue(ValidSlideshowSeconds(choices.SlideshowSeconds));
  dialog->cbLoop->setChecked(choices.SlideshowLoop);
  // Up to here choices has only been read, so a cancelled dialog leaves it as the caller passed
  // it.
  if (dialog->exec() != QDialog::Accepted) return false;
  choices.FilterIndex = dialog->cbFilter->currentIndex();
  choices.SlideshowSeconds = dialog->seSlideshow->value();
  choices.SlideshowLoop = dialog->cbLoop->isChecked();
  return true;
}

}  // namespace lumaro
