#pragma once
// The Preferences dialog: the stretch filter the view uses for scaled
// pictures, the slideshow's interval and loop, and the list of file types the registry knows (shown and
// checkable, but neither stored nor applied).
#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTreeWidget;
class QWidget;

namespace lumaro {

class Tdlg_lm_Prefs : public QDialog {
  Q_OBJECT
 public:
  explicit Tdlg_lm_Prefs(QWidget* owner);

  QTabWidget* PageControl = nullptr;
  QWidget* tsSettings = nullptr;
  QWidget* tsFileTypes = nullptr;
  QLabel* lFilter = nullptr;
  QComboBox* cbFilter = nullptr;
  QLabel* lSlideshow = nullptr;
  QSpinBox* seSlideshow = nullptr;  // seconds a picture, 1 to 60
  QCheckBox* cbLoop = nullptr;
  QTreeWidget* lvFileTypes = nullptr;
  QPushButton* bUncheckAll = nullptr;  // tag 0
  QPushButton* bCheckAll = nullptr;    // tag 1
  QPushButton* bOK = nullptr;
  QPushButton* bCancel = nullptr;

  void FormCreate();
  // Checks every row for tag 1, clears every row otherwise.
  void cmCheck(int tag);
  int CheckedCount() const;
};

// What the dialog edits.
struct TPrefsChoices {
  int FilterIndex = 0;
  int SlideshowSeconds = 4;
  bool SlideshowLoop = false;
};

// Shows the dialog modally with choices shown. On OK stores the chosen values
// back and returns true; on Cancel or the close box leaves them and returns
// false.
bool ShowPrefsDialog(QWidget* owner, TPrefsChoices& choices);

// The dialog's texts by key of the language section "Prefs", in the language
// chosen; the key itself for a key the dialog does not have.
QString PrefsText(const char* key);

}  // namespace lumaro
