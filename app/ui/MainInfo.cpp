// The main window's property tree: its refill for every opened picture, the
// two copy commands of its popup menu and the EXIF dialog command. The rows
// themselves are built by the core (info/InfoRows).
#include <QApplication>
#include <QClipboard>
#include <QFile>

#include "app/ui/LangConsts.h"
#include "app/ui/Main.h"
#include "base/ImageError.h"
#include "info/ui/EXIFProps.h"
#include "picture/ImageFormats.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

void Twnd_lm_Main::FillInfoTree(const QString& fileName, TDecodedAs decodedAs, TEXIF* readAhead) {
  const std::string path = QFile::encodeName(fileName).toStdString();
  // A file that cannot be read leaves the tree as it was.
  if (readAhead && readAhead->FileName() == path)
    EXIFReader.Swap(*readAhead);
  else
    EXIFReader.LoadFromFile(path);

  TInfoModel* model = Tree->Model();
  const TInfoModel::PNode sections[kInfoSectionCount] = {OverviewNode, EXIFNode, GPSNode, MakerNoteNode, CommentNode};
  Tree->BeginUpdate();
  std::array<bool, kInfoSectionCount> open{};
  TInfoRows rows;
  std::exception_ptr failure;
  try {
    for (int i = 0; i < kInfoSectionCount; ++i) open[i] = Tree->isExpanded(model->IndexOf(sections[i]));
    for (TInfoModel::PNode s : sections) model->DeleteChildren(s);
    const TBitmap32& bitmap = ImgView1->Bitmap();
    BuildInfoRows(EXIFReader, {path, bitmap.Width(), bitmap.Height(), decodedAs, AppWords()}, rows);
  } catch (...) {
    // The rows made before the failure are still shown.
    failure = std::current_exception();
  }
  for (int i = 0; i < kInfoSectionCount; ++i)
    for (const TInfoNode& node : rows[i]) model->AddChild(sections[i], node);
  const auto next = NextExpansion(open);
  for (int i = 0; i < kInfoSectionCount; ++i) Tree->setExpanded(model->IndexOf(sections[i]), next[i]);
  Tree->EndUpdate();
  if (failure) std::rethrow_exception(failure);
}

void Twnd_lm_Main::acCopyExecute() {
  const TInfoModel::PNode node = Tree->FocusedNode();
  if (!node) return;
  const TInfoModel* model = Tree->Model();
  QApplication::clipboard()->setText(QString::fromStdString(
      CopyRowText(model->DisplayCaption(node).toStdString(), model->NodeData(node).Value)));
}

void Twnd_lm_Main::acCopySectionExecute() {
  TInfoModel::PNode node = Tree->FocusedNode();
  if (!node) return;
  const TInfoModel* model = Tree->Model();
  const TInfoModel::PNode section = model->NodeData(node).IsItem ? node->Parent : node;
  std::vector<std::pair<std::string, std::string>> lines;
  for (const auto& child : section->Children) {
    lines.emplace_back(model->DisplayCaption(child.get()).toStdString(), child->Data.Value);
  }
  QApplication::clipboard()->setText(QString::fromStdString(CopySectionText(lines)));
}

void Twnd_lm_Main::acEXIFExecute() { ShowEXIFDialog(CurrentFile); }

}  // namespace lumaro
