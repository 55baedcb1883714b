#pragma once
// Stepping through the listed pictures: where each navigation key leads from
// the picture shown, and the tile rule every step goes through. Positions
// count from 1, in listing order; 0 stands for "nothing opens".
namespace lumaro {

// The window's navigation keys, whatever keys of the keyboard they are bound to.
enum class TNavKey {
  Previous,    // one back
  Next,        // one on
  BackTen,     // ten back
  ForwardTen,  // ten on
  First,
  Last,
};

// The tile rule: position itself when it names one of the count listed
// pictures, else 0.
int ListedTile(int position, int count);

// The tile key leads to from current (the position shown; 0 or -1 when none
// is) among count listed pictures, by the tile rule: a step off either end
// goes nowhere, it neither wraps nor stops at the end, and ten steps past an
// end go nowhere either.
int NavigateTo(TNavKey key, int current, int count);

}  // namespace lumaro
