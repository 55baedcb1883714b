#pragma once
// The main window: folder tree, picture view with its tool bar, side panel
// (histograms, property tree, magnifier settings), thumbnail strip and
// status bar, the actions, and the browse state the other parts share.
//
// Components are public members named as everywhere else in the program, and
// each carries its name as objectName. Handlers of later parts are declared
// here in their own sections and defined in the files named there.
#include <QMainWindow>
#include <QStringList>
#include <array>
#include <functional>
#include <string>

#include "app/ui/ForegroundHold.h"
#include "app/ui/OpenTiming.h"
#include "browse/TrashUndo.h"
#include "exif/EXIF_Intf.h"
#include "histogram/Histogram.h"
#include "histogram/ui/XYPlot.h"
#include "info/ui/InfoTree.h"
#include "picture/JpegResave.h"
#include "picture/Orientation.h"
#include "picture/TBitmap32.h"
#include "picture/formats/DecodeControl.h"
#include "prefs/Settings.h"
#include "view/Lens.h"

class QAction;
class QCheckBox;
class QComboBox;
class QDragEnterEvent;
class QDropEvent;
class QFrame;
class QKeyEvent;
class QLabel;
class QMenu;
class QSlider;
class QSplitter;
class QStatusBar;
class QStyle;
class QToolBar;

namespace lumaro {

class TAnimationDriver;
class TBrowseSearches;
class TSlideshowRun;
class TNeighbourPrefetch;
class TCustomLayer;
class TPositionedLayer;
class TRubberbandLayer;
class TFindFile;
class TFlipPanel;
class TImgView32;
class TShellTree;
class TThumbStrip;
struct TThumbnailResult;
class TWheelScrollBox;
class TXYPlot;

class Twnd_lm_Main : public QMainWindow {
  Q_OBJECT
 public:
  explicit Twnd_lm_Main(QWidget* parent = nullptr);
  ~Twnd_lm_Main() override;

  // ---- Components -------------------------------------------------------
  TShellTree* ShellTree = nullptr;
  QSplitter* Splitter2 = nullptr;  // folder tree | rest of the window
  QSplitter* Splitter1 = nullptr;  // picture area | side panel
  QSplitter* Splitter3 = nullptr;  // the picture area: picture over thumbnail strip
  QFrame* ImagePanel = nullptr;
  QToolBar* ToolBar1 = nullptr;
  QComboBox* ScaleCombo = nullptr;
  TImgView32* ImgView1 = nullptr;
  QFrame* FlipContainer = nullptr;
  TFlipPanel* FlipPanel1 = nullptr;
  TXYPlot* XYPlotR = nullptr;
  TXYPlot* XYPlotB = nullptr;
  TXYPlot* XYPlotG = nullptr;
  TXYPlot* xyPlotI = nullptr;
  TInfoTree* Tree = nullptr;
  TFlipPanel* FlipPanel2 = nullptr;
  QLabel* lOpa = nullptr;
  QLabel* lMag = nullptr;
  QLabel* lRot = nullptr;
  QSlider* MagnOpacity = nullptr;
  QSlider* MagnMagnification = nullptr;
  QSlider* MagnRotation = nullptr;
  QCheckBox* MagnInterpolate = nullptr;
  QFrame* ThumbPanel = nullptr;
  TWheelScrollBox* ScrollBox = nullptr;
  TThumbStrip* FlowPanel = nullptr;
  QStatusBar* sb = nullptr;
  std::array<QLabel*, 3> sbPanels{};

  // ---- Actions ----------------------------------------------------------
  QAction* acRotateLeft = nullptr;
  QAction* acRotateRight = nullptr;
  QAction* acFlipHorz = nullptr;
  QAction* acFlipVert = nullptr;
  QAction* acAbout = nullptr;
  QAction* acMode = nullptr;
  QAction* acMagnifier = nullptr;
  QAction* acExit = nullptr;
  QAction* acInvert = nullptr;
  QAction* acGrayScale = nullptr;
  QAction* acNext = nullptr;
  QAction* acPrev = nullptr;
  QAction* acEqualize = nullptr;
  QAction* acPrefs = nullptr;
  QAction* acFullScreen = nullptr;
  QAction* acCopy = nullptr;
  QAction* acCopySection = nullptr;
  QAction* acSave = nullptr;
  QAction* acRefresh = nullptr;
  QAction* acEXIF = nullptr;
  // The Exit item of the File menu: acExit's caption and icon, plus Esc.
  QAction* miExit = nullptr;

  // ---- Menus ------------------------------------------------------------
  QMenu* mmFile = nullptr;
  QMenu* mmEdit = nullptr;
  QMenu* mmView = nullptr;
  QMenu* mmLang = nullptr;
  QMenu* mmHelp = nullptr;
  QMenu* TreeMenu = nullptr;

  // ---- State --------------------------------------------------------------
  // The listed pictures are the browse session's listing; these read it.
  // Position p (from 1) belongs to tile p. Nothing is listed before the
  // first folder change.
  int FileCount() const;
  QString FilePath(int position) const;  // full path; empty off the list
  // Position of path in the listing, 0 when absent (the exact spelling
  // first, then letter case ignored).
  int FilePosition(const QString& path) const;
  int CurrentIndex = -1;     // 1-based number of the picture shown, -1 none
  int PreviousIndex = -1;
  int TargetTile = 0;        // tile number to open next or opened last, 0 none
  TImgView32* ActiveView = nullptr;  // set by every open; null before the first
  QStringList EncoderList;   // "description = extensions", one per encoder
  TInfoModel::PNode OverviewNode = nullptr;
  TInfoModel::PNode EXIFNode = nullptr;
  TInfoModel::PNode GPSNode = nullptr;
  TInfoModel::PNode MakerNoteNode = nullptr;
  TInfoModel::PNode CommentNode = nullptr;
  QString LastFolder;
  QString StartFile;
  QString CurrentFile;
  int StretchFilter = 0;
  int LanguageIndex = 0;
  QString SearchMask;        // "*.ext;" per listed extension, for both searches
  QString SaveFileName;      // the save dialog's proposed name

  // ---- The window's own events and commands -------------------------------
  void FormCreate();
  // Interprets the command line (params without the program name). Failures
  // of a named path propagate to the caller.
  void FormShow(const QStringList& params);
  void FormClose();
  void acFullScreenExecute();
  void acRefreshExecute();
  void acExitExecute();
  // The parameters FormShow gets when the window is first shown.
  void SetCommandLine(const QStringList& params) { commandLine_ = params; }
  // Takes over pictures decoded ahead before the window was made (the
  // launch's first picture); the window owns it from here.
  void AdoptNeighbours(TNeighbourPrefetch* prefetch);

  QString StatusPanelText(int panel) const;
  void SetStatusPanelText(int panel, const QString& text);

  // ---- Folder scan, strip, navigation (MainBrowse.cpp) ---------------------
  void ShellTreeChange();
  void FindFileSearchBegin();
  // The listing found picture number index, named fileName.
  void FindFileFileMatch(int index, const QString& fileName);
  void FindFileSearchFinish();
  void FindThumbnailSearchFinish();
  void ClearThumbnails();
  void AddThumbnailTile(int index, const QString& path);
  void ThumbnailClick(int index);
  // The window went to another screen: the tiles are made again for its
  // device pixel ratio and colour profile.
  void FlowPanelScreenChange();
  void ScrollBoxResize();
  void acNextExecute();
  void acPrevExecute();
  // Sees every key pressed in the window before the focused control; true
  // when the key is consumed.
  bool FormKeyDown(QKeyEvent* event);
  // Asks both background searches to stop, without waiting.
  void StopSearches();
  // The browse session (both background searches) and its hand-over to this
  // thread, made with the first folder change; a child object, so it goes
  // with the window.
  TBrowseSearches* BrowseSearches = nullptr;
  TFindFile* FindFile = nullptr;       // the listing, normal priority
  TFindFile* FindThumbnail = nullptr;  // the thumbnails, idle priority
  // A thumbnail made by the worker (or the reader's error), for its tile.
  void FindThumbnailFileMatch(const TThumbnailResult& result);
  // The listed file at position went (to the trash): its entry and tile
  // leave, and the picture after it is shown (the one before when it was the
  // last; none when it was the only one).
  void DropListed(int position);
  // A file came back to its folder: when that folder is the one listed, it
  // is listed and shown at its place, and true returned.
  bool RelistFile(const QString& path);

  // ---- Settings and languages (MainSettings.cpp, MainLang.cpp) ------------
  // The settings file is read before the first FormShow and written once at
  // closing, only when UseSettings is on (the program's entry turns it on).
  bool UseSettings = false;
  QString SettingsFileName;      // set by the location rule unless given
  QStringList LanguageFolders;   // where "*.lng" files are looked for; by default beside the program
  QString QtTranslationsFolder;  // where Qt's own translations are looked for; by default Qt's folder
  void FormStorageBeforeRestorePlacement();
  void FormStorageRestorePlacement();
  void FormStorageSavePlacement(TSettings& settings);
  void ReadSettings();
  void WriteSettings();
  void BuildLanguageMenu();
  void cmLang(QAction* item);
  // Puts the texts of the current language on the window and open dialogs.
  void Retranslate();
  // Puts Qt's own texts (standard buttons, file dialog) in the current
  // language, or in English when Qt has no translation for it.
  void TranslateQt();

  // ---- Open pipeline, scale and zoom (MainOpen.cpp); the property tree ----
  // ---- (MainInfo.cpp), the histogram (MainImageOps.cpp), the encoders -----
  // ---- (MainSave.cpp) -----------------------------------------------------
  void OpenImage(const QString& fileName);
  void acModeExecute();
  void ScaleComboChange();
  void ImgView1MouseWheelDown();
  void ImgView1MouseWheelUp();
  // readAhead: the file's EXIF read by the neighbour prefetch, taken over
  // instead of reading the file again.
  void FillInfoTree(const QString& fileName, TDecodedAs decodedAs = TDecodedAs::Picture,
                    TEXIF* readAhead = nullptr);
  // counted: the working bitmap's counts when already made (by the prefetch).
  void UpdateHistogram(const THistograms* counted = nullptr);
  // One "description = extensions" line per image encoder.
  void ListImageEncoders(QStringList& list);
  // Connects the wheel notches of ImgView1 to its two handlers; only the
  // first call does anything.
  void HookImgView1();
  TEXIF EXIFReader;  // re-filled by every open
  // The picture being decoded or turned; swapped with the working bitmap when
  // complete, so a failed read leaves the previous picture in place.
  TBitmap32 OpenBuffer;
  // The file behind the working picture and what was done to it since it was
  // opened: a JPEG only turned is saved by turning its blocks.
  TTurnRecord Turns;
  // The pictures of the tiles beside the current one, decoded ahead so that
  // Next and Previous show them at once; made with the first open.
  TNeighbourPrefetch* Neighbours = nullptr;
  // Held from the start of an open to the view's first paint after it.
  TForegroundHold Foreground;
  // The decoder of OpenImage; the format registry's unless set.
  std::function<TDecodeResult(const std::string& path, TBitmap32& out)> DecodePicture;
  // Starts decoding the next and the previous tile's pictures.
  void PrefetchNeighbours();
  // Key-to-paint and launch times, when LUMARO_TIMING=1.
  TOpenTiming OpenTiming;

  // ---- Animation (MainAnimation.cpp) --------------------------------------
  // An animated picture plays in the view from the frame after the first
  // (the first is the picture opened); every open stops what played before.
  // turned: the open turned the picture upright, and its frames, which come
  // as stored, are not played.
  void StartAnimation(const QString& fileName, bool turned);
  void StopAnimation();
  // Every picture command pauses first and works on the frame shown.
  void PauseAnimation();
  // Space pauses and resumes while an animation plays; true when consumed.
  bool AnimationKeyDown(QKeyEvent* event);
  // The clock of playback, in milliseconds; the steady clock unless set
  // (tests) before the first animation.
  std::function<int64_t()> AnimationClock;
  // Made with the first open; a child object, so it goes with the window.
  TAnimationDriver* AnimationDriver = nullptr;

  // ---- Image operations and magnifier (MainImageOps.cpp) ------------------
  void acRotateLeftExecute();
  void acRotateRightExecute();
  void acFlipHorzExecute();
  void acFlipVertExecute();
  void acInvertExecute();
  void acGrayScaleExecute();
  void acEqualizeExecute();
  void acMagnifierExecute();
  void MagnChange();

  void EqualizeImage();
  TPositionedLayer* CreateLens();
  void SelectLayer(TCustomLayer* layer);
  void PaintLens(TCustomLayer* sender, TBitmap32& buffer);
  void LensMouseDown(TCustomLayer* sender);
  void LensResizing(const TFloatRect& old, TFloatRect& proposed, TDragState state, Qt::KeyboardModifiers shift);
  // The counts of the working bitmap at the last UpdateHistogram.
  THistTable HistLum{};
  THistTable HistRed{};
  THistTable HistGreen{};
  THistTable HistBlue{};
  TXYSeries xyline_Red{QColor(255, 0, 0)};
  TXYSeries xyline_Green{QColor(0, 255, 0)};
  TXYSeries xyline_Blue{QColor(0, 0, 255)};
  TXYSeries xyline_Lum{QColor(255, 255, 255)};
  TPositionedLayer* Lens = nullptr;            // exists exactly while the magnifier is on
  TRubberbandLayer* ResizeFrame = nullptr;     // made at the first selection, then kept
  TCustomLayer* SelectedLayer = nullptr;
  // ---- Saving (MainSave.cpp), About and Preferences (MainPrefs.cpp), the --
  // ---- EXIF dialog and copying (MainInfo.cpp) -----------------------------
  void acSaveExecute();
  void acSaveAccept(const QString& fileName, int filterIndex);
  QString acSaveSavePictureDialogTypeChange(int filterIndex, const QString& fileName);
  // Asks whether a lossless turn may cut off the ragged edge; false for
  // Cancel, else ragged holds the answer.
  bool AskRaggedEdge(const TJpegTurnEdge& edge, TRaggedEdge& ragged);
  void acAboutExecute();
  void acPrefsExecute();
  void acEXIFExecute();
  void acCopyExecute();
  void acCopySectionExecute();

  // ---- Culling to the trash (MainTrash.cpp) and the slideshow --------------
  // ---- (MainSlideshow.cpp) ------------------------------------------------
  QAction* acDelete = nullptr;     // Delete: the shown picture to the trash
  QAction* acUndo = nullptr;       // Ctrl+Z: the last trashed picture back
  QAction* acSlideshow = nullptr;  // F6
  void acDeleteExecute();
  void acUndoExecute();
  void acSlideshowExecute();
  // The pictures trashed in this session, newest on top; a folder change
  // keeps them.
  TTrashUndo Trashed;
  // The slideshow preferences (stored in the settings file).
  int SlideshowSeconds = kSlideshowSecondsDefault;
  bool SlideshowLoop = false;
  // The show under way, null when none; it ends with any key or click.
  TSlideshowRun* Slideshow = nullptr;
  // The show's next picture now, as its timer would; ends it after the last.
  void SlideshowTick();
  void EndSlideshow();

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  // Files and folders dropped on the window (MainDrop.cpp).
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateComponents();
  void CreateSidePanel();
  void CreateThumbPanel();
  void CreateStatusBar();
  void CreateActions();
  void CreateMenus();
  void CreateToolBar();
  void BuildSearchMask();
  void UpdateMagnLabels();
  QStyle* CompactToolStyle();

  QStringList commandLine_;
  bool shown_ = false;
  bool treeConnected_ = false;
  QStyle* compactToolStyle_ = nullptr;
  bool settingsRead_ = false;
  bool settingsWritten_ = false;
  TSettings storedSettings_;
};

}  // namespace lumaro
