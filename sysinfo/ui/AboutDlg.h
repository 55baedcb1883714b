#pragma once
// The About dialog: name, description, version and copyright from the
// program file's version record, the terms of use, the maker's mail and web
// links, and the operating system and memory lines. Every text comes from
// AboutTexts and the start-up facts; the dialog gathers nothing itself.
#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPixmap;
class QPlainTextEdit;
class QPushButton;

namespace lumaro {

class TdlgAbout : public QDialog {
  Q_OBJECT
 public:
  explicit TdlgAbout(QWidget* owner);

  QLabel* Icon = nullptr;
  QLabel* lProduct = nullptr;
  QLabel* lDesc = nullptr;
  QLabel* lVer = nullptr;
  QFrame* Shape1 = nullptr;
  QFrame* Shape2 = nullptr;
  QLabel* Image2 = nullptr;
  QLabel* lCR = nullptr;
  QPlainTextEdit* mLic = nullptr;
  QLabel* lEmail = nullptr;
  QLabel* lWWW = nullptr;
  QLabel* lOS2 = nullptr;
  QLabel* lMem2 = nullptr;
  QFrame* Bevel1 = nullptr;
  QPushButton* Button2 = nullptr;

  // The complete links; the labels show them without their scheme.
  QString EmailLink;
  QString HomepageLink;

  void FormCreate();
  // Fills every text from the chosen text set and the start-up facts.
  void Fill(bool czech);
  void cmEmail();
  void cmHomepage();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceRightAligned(QLabel* label, int rightEdge, int top);
};

// The 598 x 80 banner under the title.
QPixmap DrawAboutBanner();

// Creates, fills, shows modally and destroys the dialog; czech chooses the
// Czech text set. Links default to the project's own.
void ShowAbout(QWidget* owner, bool czech, const QString& emailLink = QString(),
               const QString& homepageLink = QString());

}  // namespace lumaro
