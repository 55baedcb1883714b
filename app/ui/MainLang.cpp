// The "Language" menu and switching the interface's language at run time.
// The texts come from the core translator (app/LangFile) through LangConsts;
// Qt's own texts from Qt's translations (QtTranslation).
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>

#include "app/ui/ErrorReport.h"
#include "app/ui/FlipPanel.h"
#include "app/ui/LangConsts.h"
#include "app/ui/Main.h"
#include "app/ui/QtTranslation.h"
#include "info/ui/EXIFProps.h"
#include "sysinfo/ui/DialogUtils.h"

namespace lumaro {

void Twnd_lm_Main::BuildLanguageMenu() {
  const TTranslator& t = AppTranslator();
  mmLang->clear();
  mmLang->menuAction()->setVisible(t.Count() > 1);
  auto* group = new QActionGroup(mmLang);
  group->setExclusive(true);
  for (int i = 0; i < t.Count(); ++i) {
    QAction* item = mmLang->addAction(QString::fromStdString(t.Name(i)));
    item->setObjectName(QString("miLang%1").arg(i));
    item->setData(i);  // the tag
    item->setCheckable(true);
    item->setChecked(i == LanguageIndex);
    group->addAction(item);
    connect(item, &QAction::triggered, this, [this, item] { RunHandler(this, [this, item] { cmLang(item); }); });
  }
}

void Twnd_lm_Main::cmLang(QAction* item) {
  LanguageIndex = item->data().toInt();
  AppTranslator().Switch(LanguageIndex);
  TranslateQt();
  Retranslate();
  // Section and Overview names are looked up when painted.
  Tree->viewport()->update();
  SetStatusPanelText(0, ImageCountText(FileCount()));
  sb->repaint();
}

void Twnd_lm_Main::TranslateQt() {
  const TTranslator& t = AppTranslator();
  InstallQtTranslation(t.LangId(t.Current()), QtTranslationsFolder);
}

void Twnd_lm_Main::Retranslate() {
  for (size_t i = 0; i < kMainTextCount; ++i) {
    const TMainText& t = kMainTexts[i];
    const QString text = LangText("Main", t.Number, t.Text);
    if (t.Number == 1) {
      setWindowTitle(text);
      continue;
    }
    QObject* target = findChild<QObject*>(QString::fromLatin1(t.Component));
    if (auto* action = qobject_cast<QAction*>(target)) {
      if (t.Prop == TTextProp::Caption) action->setText(text);
      else SetHint(*action, text);
    } else if (auto* menu = qobject_cast<QMenu*>(target)) {
      menu->setTitle(text);
    } else if (auto* panel = qobject_cast<TFlipPanel*>(target)) {
      panel->SetCaption(text);
    } else if (auto* label = qobject_cast<QLabel*>(target)) {
      // The magnifier labels read their caption until a setting moves.
      label->setText(text);
    } else if (auto* box = qobject_cast<QCheckBox*>(target)) {
      box->setText(text);
    }
  }
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* dialog = qobject_cast<Tdlg_lm_EXIF*>(w)) dialog->Translate();
  Tree->Model()->SetCaptionTranslator(LangConst);
}

}  // namespace lumaro
