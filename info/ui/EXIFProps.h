#pragma once
// The EXIF properties dialog: every kept EXIF entry of one picture file,
// directory by directory on eight tabs, with the embedded thumbnail and the
// JPEG comment. It reads the file with a reader of its own.
#include <QDialog>
#include <functional>
#include <memory>

#include "exif/EXIF_Intf.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QTabBar;
class QTreeWidget;

namespace lumaro {

class Tdlg_lm_EXIF : public QDialog {
  Q_OBJECT
 public:
  explicit Tdlg_lm_EXIF(QWidget* parent = nullptr);
  ~Tdlg_lm_EXIF() override;

  // Reads fileName with the dialog's reader and fills the selected tab.
  // Errors of the reader go to the caller.
  void LoadFile(const QString& fileName);
  void tcChange();
  // Shows the selected row whole in an input box; its answer is discarded.
  void ListDblClick();
  // The texts of the dialog in the current language.
  void Translate();

  QTabBar* tc = nullptr;
  QTreeWidget* List = nullptr;
  QWidget* ImagePanel = nullptr;
  QLabel* Image = nullptr;
  QLabel* Label1 = nullptr;
  QPlainTextEdit* Memo = nullptr;
  QPushButton* Button1 = nullptr;

 private:
  void FillList(int tab);

  std::unique_ptr<TEXIF> reader_;
  QString fileName_;
};

// Shows the dialog modally for fileName, over the application's main
// window. An error from reading the file leaves before the dialog shows.
void ShowEXIFDialog(const QString& fileName);

// Tests see the dialog before it runs modally; the hook gets it after it
// is filled, and the dialog is not run when it returns false.
void SetEXIFDialogHook(std::function<bool(Tdlg_lm_EXIF&)> hook);

}  // namespace lumaro
