// Saving the working bitmap: the save dialog with one filter per encoder,
// the new file name when the user picks another filter, and the write.
#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>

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

void Twnd_lm_Main::acSaveAccept(const QString& fileName, int filterIndex) {
  if (!ActiveView) return;
  try {
    const TWaitCursor wait;
    SavePicture(ActiveView->Bitmap(), QFile::encodeName(fileName).toStdString(), filterIndex);
  } catch (const std::exception& e) {
    // The write went to a temporary file, so the old file is still intact.
    ShowErrorReport(this, QString("The picture could not be saved as \"%1\".\n%2")
                              .arg(fileName, QString::fromLocal8Bit(e.what())));
  }
}

}  // namespace lumaro
