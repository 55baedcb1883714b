/*
 * Builds and shows the modal About box at a fixed size, with every control placed by pixel
 * coordinates instead of a layout. The constructor creates the controls with placeholder texts and
 * default links; Fill then puts in the version record, system facts and language texts and places
 * the labels whose position depends on their width. ShowAbout runs the sequence: construct,
 * override the links, fill, centre, execute. Clicks on the two link labels arrive through
 * eventFilter, which opens the stored links.
 */
#include "sysinfo/ui/AboutDlg.h"

#include "sysinfo/ui/DialogUtils.h"
#include "sysinfo/ui/HandlerGuard.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QUrl>
#include <memory>

#include "sysinfo/AboutTexts.h"
#include "sysinfo/Korvan_Routines.h"

namespace lumaro {

namespace {

constexpr int kWidth = 520;
constexpr int kHeight = 369;
constexpr int kButtonPanel = 41;

QString Q(const std::string& s) { return QString::fromStdString(s); }
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Sizes are in pixels to match the fixed pixel geometry; point sizes would change with the
// screen's resolution. An empty family means the application's font.
QFont PixelFont(int pixels, bool bold = false, const QString& family = QString()) {
  QFont font = family.isEmpty() ? QApplication::font() : QFont(family);
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
  auto* label = new QLabel(text, parent);
  label->setObjectName(name);
  label->setFont(PixelFont(11));
  return label;
}

QFrame* MakeLine(QWidget* parent, const char* name, int y, int height, const QColor& colour) {
  auto* line = new QFrame(parent);
  line->setObjectName(name);
  line->setGeometry(0, y, kWidth, height);
  // Without this the child would not paint its Window colour, and the line would not show.
  line->setAutoFillBackground(true);
  QPalette p = line->palette();
  p.setColor(QPalette::Window, colour);
  line->setPalette(p);
  return line;
}

void MakeLink(QLabel* label) {
  label->setStyleSheet("color: navy; text-decoration: underline;");
  label->setCursor(Qt::PointingHandCursor);
}

}  // namespace

// Draws the banner afresh on each call. A QPixmap needs a running GUI application and starts with
// undefined content, so the gradient has to cover the whole area first.
QPixmap DrawAboutBanner() {
  QPixmap banner(598, 80);
  QPainter p(&banner);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 598, 80);
  sky.setColorAt(0, QColor(22, 44, 84));
  sky.setColorAt(0.55, QColor(64, 110, 160));
  sky.setColorAt(1, QColor(236, 170, 84));
  p.fillRect(banner.rect(), sky);
  // An aperture of six blades, the viewer's emblem, at the left.
  const QPointF centre(52, 40);
  p.setPen(QPen(QColor(255, 255, 255, 200), 2));
  p.setBrush(Qt::NoBrush);
  p.drawEllipse(centre, 30, 30);
  for (int i = 0; i < 6; ++i) {
    // Save and restore keep each blade's rotation separate; otherwise the angles would add up, and
    // the third blade would stand at 60 + 120 = 180 degrees instead of 120.
    p.save();
    p.translate(centre);
    p.rotate(60.0 * i);
    p.drawLine(QPointF(12, -7), QPointF(30, 4));
    p.restore();
  }
  p.drawEllipse(centre, 12, 12);
  // Rows of small frames, like a thumbnail strip fading out to the right.
  for (int i = 0; i < 9; ++i) {
    // Alpha falls from 150 to 150 - 8 * 14 = 38, so it stays positive; more frames or a larger
    // step could push it below 0, which QColor rejects.
    const int alpha = 150 - i * 14;
    p.setPen(QPen(QColor(255, 255, 255, alpha), 1.5));
    p.setBrush(QColor(255, 255, 255, alpha / 4));
    p.drawRoundedRect(QRectF(300 + i * 32, 22, 26, 36), 3, 3);
  }
  p.setPen(QColor(255, 255, 255));
  p.setFont(PixelFont(30, true));
  p.drawText(QRect(100, 0, 200, 80), Qt::AlignVCenter | Qt::AlignLeft, "Lumaro");
  return banner;
}

// Child widgets are owned by the dialog through their parent, so nothing here is deleted by hand.
// Texts, and the places of the right-aligned labels, are not final until Fill has run.
TdlgAbout::TdlgAbout(QWidget* owner) : QDialog(owner) {
  setObjectName("dlgAbout");
  setWindowTitle("About...");
  setFixedSize(kWidth, kHeight);
  setAutoFillBackground(true);
  QPalette white = palette();
  white.setColor(QPalette::Window, Qt::white);
  setPalette(white);
  setFont(PixelFont(11));

  Icon = new QLabel(this);
  Icon->setObjectName("Icon");
  Icon->setGeometry(12, 12, 32, 32);

  lProduct = MakeLabel(this, "lProduct", "Application:");
  lProduct->setFont(PixelFont(29, true, "Tahoma"));
  lProduct->move(50, 7);
  lDesc = MakeLabel(this, "lDesc", "");
  lDesc->setStyleSheet("color: grey;");
  lDesc->move(54, 45);
  lVer = MakeLabel(this, "lVer", "Version:");
  lVer->setFont(PixelFont(11, true));

  Shape1 = MakeLine(this, "Shape1", 76, 2, QColor(93, 93, 93));
  Image2 = new QLabel(this);
  Image2->setObjectName("Image2");
  Image2->setGeometry(0, 80, kWidth, 80);
  // The 598 by 80 banner shrinks to about 520 by 70 to fit the width, so centring leaves some 5
  // pixels free above and below.
  Image2->setAlignment(Qt::AlignCenter);
  // Stretched to the width, keeping its proportions, centred in its box.
  Image2->setPixmap(DrawAboutBanner().scaled(Image2->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
  Shape2 = MakeLine(this, "Shape2", 160, 2, QColor(93, 93, 93));

  lCR = MakeLabel(this, "lCR", "Copyright");
  mLic = new QPlainTextEdit(this);
  mLic->setObjectName("mLic");
  mLic->setGeometry(8, 190, 507, 85);
  mLic->setReadOnly(true);
  mLic->setFrameShape(QFrame::NoFrame);
  mLic->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mLic->setFont(PixelFont(11));

  lEmail = MakeLabel(this, "lEmail", "E-mail:");
  lEmail->move(8, 286);
  MakeLink(lEmail);
  lWWW = MakeLabel(this, "lWWW", "Homepage:");
  lWWW->move(8, 305);
  MakeLink(lWWW);
  // A QLabel has no clicked signal, so the dialog watches the mouse events of both link labels
  // itself.
  lEmail->installEventFilter(this);
  lWWW->installEventFilter(this);
  lOS2 = MakeLabel(this, "lOS2", "OS");
  lOS2->setStyleSheet("color: grey;");
  lMem2 = MakeLabel(this, "lMem2", "Memory");
  lMem2->setStyleSheet("color: grey;");

  // The line starts at 369 - 41 - 2 = 326 and ends where the button panel begins. The button spans
  // 336 to 361, 8 pixels from either edge of the panel.
  Bevel1 = MakeLine(this, "Bevel1", kHeight - kButtonPanel - 2, 2, QColor(160, 160, 160));
  Button2 = new QPushButton("OK", this);
  Button2->setObjectName("Button2");
  Button2->setGeometry(433, kHeight - kButtonPanel + 8, 75, 25);
  Button2->setDefault(true);
  connect(Button2, &QPushButton::clicked, this, &QDialog::accept);

  // Defaults that a caller may replace, but only before Fill, which derives the visible captions
  // from them.
  EmailLink = Q(kDefaultEmailLink);
  HomepageLink = Q(kDefaultHomepageLink);
  FormCreate();
}

void TdlgAbout::FormCreate() {
  // With no application icon set, the label stays empty.
  const QIcon icon = QApplication::windowIcon();
  if (!icon.isNull()) Icon->setPixmap(icon.pixmap(32, 32));
}

void TdlgAbout::PlaceRightAligned(QLabel* label, int rightEdge, int top) {
  // The width must be brought up to date with the new text before it is used: for a right edge of
  // 518 and a label 100 wide, the left edge becomes 418.
  label->adjustSize();
  label->move(rightEdge - label->width(), top);
}

void TdlgAbout::Fill(bool czech) {
  const TAboutTexts& t = AboutTexts(czech);
  const TVersionInfo& version = AppVersionInfo();
  lProduct->setText(Q(version.ProductName));
  lVer->setText(Q(AboutVersionLine(t, AppVersionText())));
  lEmail->setText(Q(LinkCaption(EmailLink.toStdString())));
  lWWW->setText(Q(LinkCaption(HomepageLink.toStdString())));
  lCR->setText(Q(version.LegalCopyright));
  // The record's comments serve as the description line, with the file description standing in
  // when they are empty.
  lDesc->setText(Q(version.Comments.empty() ? version.FileDescription : version.Comments));
  lOS2->setText(Q(AboutOSLine(t, OSName(), OSEdition())));
  lMem2->setText(
      Q(AboutMemoryLine(t, TotalPhysMemory(), QLocale().groupSeparator().toStdString())));
  setWindowTitle(Q(AboutCaption(t)));
  mLic->setPlainText(Q(t.Terms));
  // textCursor returns a copy, so moving it has no effect on the view until setTextCursor hands it
  // back.
  QTextCursor start = mLic->textCursor();
  start.movePosition(QTextCursor::Start);
  mLic->setTextCursor(start);

  // No layout resizes these labels, so they would keep the size of their placeholders and cut
  // longer texts.
  for (QLabel* label : {lProduct, lDesc, lEmail, lWWW}) label->adjustSize();
  PlaceRightAligned(lVer, 518, 61);
  PlaceRightAligned(lCR, 515, 166);
  PlaceRightAligned(lOS2, 515, 286);
  PlaceRightAligned(lMem2, 512, 305);
}

void TdlgAbout::cmEmail() {
  // A missing mail client is no error of ours.
  QDesktopServices::openUrl(QUrl(EmailLink));
}

void TdlgAbout::cmHomepage() { QDesktopServices::openUrl(QUrl(HomepageLink)); }

bool TdlgAbout::eventFilter(QObject* watched, QEvent* event) {
  // The type test has to come first, since the cast is valid only for mouse events. Other buttons
  // fall through to the base class.
  if (event->type() == QEvent::MouseButtonRelease &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    if (watched == lEmail) {
      GuardHandler("about e-mail link", [&] { cmEmail(); });
      // Returning true ends the event here, so the label itself never sees the release.
      return true;
    }
    if (watched == lWWW) {
      GuardHandler("about home page link", [&] { cmHomepage(); });
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

// An empty link keeps the constructor's default. The call blocks in exec until the dialog closes;
// unique_ptr then deletes it, which also detaches it from owner, so closed dialogs do not pile up
// there.
void ShowAbout(QWidget* owner, bool czech, const QString& emailLink, const QString& homepageLink) {
  const auto dialog = std::make_unique<TdlgAbout>(owner);
  if (!emailLink.isEmpty()) dialog->EmailLink = emailLink;
  if (!homepageLink.isEmpty()) dialog->HomepageLink = homepageLink;
  dialog->Fill(czech);
  CentreOnScreen(*dialog);
  dialog->exec();
}

}  // namespace lumaro
