#pragma once
// The Preferences dialog: the stretch filter the view uses for scaled
// pictures, and the list of file types the registry knows (shown and
// checkable, but neither stored nor applied).
#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QPushButton;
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

// Shows the dialog modally with filterIndex selected. On OK stores the chosen
// index back and returns true; on Cancel or the close box leaves it and
// returns false.
bool ShowPrefsDialog(QWidget* owner, int& filterIndex);

// The dialog's texts by key of the language section "Prefs", in the language
// chosen; the key itself for a key the dialog does not have.
QString PrefsText(const char* key);

}  // namespace lumaro
