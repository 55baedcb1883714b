// The Preferences and About commands of the main window.
#include "app/ui/Main.h"
#include "prefs/ui/PrefsDlg.h"
#include "sysinfo/ui/AboutDlg.h"
#include "view/ui/ImgView32.h"

namespace lumaro {

void Twnd_lm_Main::acPrefsExecute() {
  TPrefsChoices choices{StretchFilter, SlideshowSeconds, SlideshowLoop};
  if (!ShowPrefsDialog(this, choices)) return;
  StretchFilter = choices.FilterIndex;
  SlideshowSeconds = choices.SlideshowSeconds;
  SlideshowLoop = choices.SlideshowLoop;
  // The filter belongs to the view, which keeps it for every later picture;
  // set before the first picture, it is in place when that one opens.
  ImgView1->SetStretchFilter(StretchFilter);
}

void Twnd_lm_Main::acAboutExecute() { ShowAbout(this, LanguageIndex == 1); }

}  // namespace lumaro
