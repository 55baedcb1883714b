// Saving the working bitmap: the save dialog with one filter per encoder,
// the new file name when the user picks another filter, and the write.
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include "app/ui/ErrorReport.h"
#include "app/ui/Main.h"
#include "picture/ImageEncoders.h"
#include "sysinfo/ui/DialogUtils.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

namespace {

// Qt's form of one filter: the description and the patterns, in both cases
// because the file system here tells "A.JPG" from "a.jpg".
QString DialogFilter(const QString& encoderLine) {
  const int eq = encoderLine.indexOf('=');
  const QString description = (eq < 0 ? encoderLine : encoderLine.left(eq)).trimmed();
  const QStringList patterns = (eq < 0 ? QString() : encoderLine.mid(eq + 1)).trimmed().split(';', Qt::SkipEmptyParts);
  QStringList both;
  for (const QString& p : patterns) both << p.toLower();
  for (const QString& p : patterns) both << p.toUpper();
  return QString("%1 (%2)").arg(description, both.join(' '));
}

}  // namespace

void Twnd_lm_Main::ListImageEncoders(QStringList& list) {
  list.clear();
  for (const std::string& line : lumaro::ListImageEncoders()) list << QString::fromStdString(line);
}

void Twnd_lm_Main::acSaveExecute() {
  if (!ActiveView) return;
  QFileDialog dialog(this, "Save Picture As");
  dialog.setObjectName("SavePictureDialog");
  // Qt's own dialog, so that the name box can follow the filter.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setAcceptMode(QFileDialog::AcceptSave);
  dialog.setFileMode(QFileDialog::AnyFile);
  QStringList filters;
  for (const QString& line : std::as_const(EncoderList)) filters << DialogFilter(line);
  dialog.setNameFilters(filters);
  if (!CurrentFile.isEmpty()) dialog.setDirectory(QFileInfo(CurrentFile).absolutePath());
  dialog.selectFile(SaveFileName);
  connect(&dialog, &QFileDialog::filterSelected, &dialog, [this, &dialog, filters](const QString& filter) {
    RunHandler(&dialog, [&] {
      const QLineEdit* box = dialog.findChild<QLineEdit*>("fileNameEdit");
      const QString now = box ? box->text() : SaveFileName;
      dialog.selectFile(acSaveSavePictureDialogTypeChange(int(filters.indexOf(filter)) + 1, now));
    });
  });
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
  const int filterIndex = int(filters.indexOf(dialog.selectedNameFilter())) + 1;
  acSaveAccept(dialog.selectedFiles().first(), filterIndex);
}

QString Twnd_lm_Main::acSaveSavePictureDialogTypeChange(int filterIndex, const QString& fileName) {
  if (filterIndex < 1 || filterIndex > EncoderList.size()) return fileName;
  return QString::fromStdString(
      RenameForFilter(fileName.toStdString(), EncoderList[filterIndex - 1].toStdString()));
}

bool Twnd_lm_Main::AskRaggedEdge(const TJpegTurnEdge& edge, TRaggedEdge& ragged) {
  QMessageBox box(QMessageBox::Question, QApplication::applicationName(),
                  QString("The picture can be turned without any loss of quality only if %1 pixel columns "
                          "and %2 pixel rows are cut off its edge: JPEG stores it in blocks of %3 x %4 "
                          "pixels, and its size is no multiple of them.")
                      .arg(edge.Columns)
                      .arg(edge.Rows)
                      .arg(edge.BlockWidth)
                      .arg(edge.BlockHeight),
                  QMessageBox::NoButton, this);
  box.setObjectName("RaggedEdgeBox");
  box.setInformativeText("Cut the edge off, or keep every pixel and encode the picture again?");
  QPushButton* trim = box.addButton(QString("Cut off %1 x %2 pixels").arg(edge.Columns).arg(edge.Rows),
                                    QMessageBox::AcceptRole);
  trim->setObjectName("TrimButton");
  QPushButton* encode = box.addButton("Encode again", QMessageBox::AcceptRole);
  encode->setObjectName("ReencodeButton");
  box.addButton(QMessageBox::Cancel)->setObjectName("CancelButton");
  box.setDefaultButton(trim);
  box.exec();
  if (box.clickedButton() == trim)
    ragged = TRaggedEdge::Trim;
  else if (box.clickedButton() == encode)
    ragged = TRaggedEdge::Reencode;
  else
    return false;
  return true;
}

void Twnd_lm_Main::acSaveAccept(const QString& fileName, int filterIndex) {
  if (!ActiveView) return;
  try {
    const std::string path = QFile::encodeName(fileName).toStdString();
    // A JPEG only turned since it was opened is written by turning its blocks;
    // a ragged edge needs the user's word first.
    TRaggedEdge ragged = TRaggedEdge::Reencode;
    if (IsJpegEncoder(EncoderOfFilter(filterIndex))) {
      const TJpegTurnEdge edge = RaggedEdgeOfJpegSave(ActiveView->Bitmap(), Turns);
      if (edge.Ragged() && !AskRaggedEdge(edge, ragged)) return;
    }
    const TWaitCursor wait;
    Turns.Saved(path, SavePicture(ActiveView->Bitmap(), path, filterIndex, Turns, ragged));
  } catch (const std::exception& e) {
    // The write went to a temporary file, so the old file is still intact.
    ShowErrorReport(this, QString("The picture could not be saved as \"%1\".\n%2")
                              .arg(fileName, QString::fromLocal8Bit(e.what())));
  }
}

}  // namespace lumaro
