#pragma once
// The rules of zoom, free of any widget: wheel steps, the percentage texts,
// the scale box's parsing, the automatic fit rule and the view's layout.
#include <string>

namespace lumaro {

// How the view sizes the picture: natural size, fitted to the view, or the
// user's `Scale`.
enum TScaleMode { smNormal, smResize, smScale };

constexpr float kWheelMinScale = 0.2f;
constexpr float kWheelMaxScale = 20.0f;
constexpr int kScaleComboMinPercent = 1;
constexpr int kScaleComboMaxPercent = 2000;
constexpr int kDefaultOverSize = -10;

// One wheel notch towards the user (enlarge) and away from the user (reduce).
// The factor 1.1 is taken in extended precision and the result is kept in
// single precision, clamped to 20 and 0.2.
float WheelZoomIn(float scale);
float WheelZoomOut(float scale);

// round(scale x 100), halves to even, and the same followed by "%".
int ScalePercent(float scale);
std::string ScalePercentText(float scale);

// The automatic rule: smResize when the picture is wider or higher than the
// view (its whole outer size), smNormal otherwise.
TScaleMode AutoScaleMode(int pictureW, int pictureH, int viewW, int viewH);

// The factor that fits the picture into the area, aspect kept.
float FitScale(int pictureW, int pictureH, int areaW, int areaH);

// What a change of the scale box text does. Changed is false when the text
// holds nothing but "%" and spaces; then nothing changes. Otherwise Scale is
// the new factor (the old one when the number is not a whole number from 1 to
// 2000), Text the box's new text and Caret the caret position (before "%").
struct TScaleComboEdit {
  bool Changed = false;
  float Scale = 1.0f;
  std::string Text;
  int Caret = 0;
};
TScaleComboEdit ScaleComboEdit(const std::string& text, float scale);

// Where the view puts a picture. Coordinates are in the picture area (the
// client area less the scroll bars); the picture's top-left corner is at
// (OriginX - horizontal scroll position, OriginY - vertical one), and a range
// of 0 means that axis does not scroll.
struct TViewLayout {
  float DisplayScale = 1.0f;  // the factor the picture is drawn at
  int ScaledW = 0, ScaledH = 0;  // size of the drawn picture
  int AreaW = 0, AreaH = 0;  // picture area
  bool HBar = false, VBar = false;
  int RangeX = 0, RangeY = 0;
  int OriginX = 0, OriginY = 0;
};

// The view's layout for a picture of pictureW x pictureH in a client area of
// clientW x clientH (scroll bars not yet taken off; each takes barExtent).
// overSize shrinks the picture by overSize x scale pixels at each edge (a
// negative value hides edge strips) for centring and scrolling.
TViewLayout LayoutView(int pictureW, int pictureH, TScaleMode mode, float scale, int overSize,
                       int clientW, int clientH, int barExtent);

}  // namespace lumaro
