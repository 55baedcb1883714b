/*
 * Computes the target by plain arithmetic and leaves the range check to ListedTile.
 */
#include "browse/Navigation.h"

namespace lumaro {

int ListedTile(int position, int count) { return position >= 1 && position <= count ? position : 0; }

int NavigateTo(TNavKey key, int current, int count) {
  int position = 0;
  switch (key) {
    case TNavKey::Previous: position = current - 1; break;
    case TNavKey::Next: position = current + 1; break;
    case TNavKey::BackTen: position = current - 10; break;
    case TNavKey::ForwardTen: position = current + 10; break;
    case TNavKey::First: position = 1; break;
    case TNavKey::Last: position = count; break;
  }
  // With 12 listed, BackTen from 5 gives -5, so 0; in an empty list First gives 1, also 0.
  return ListedTile(position, count);
}

}  // namespace lumaro
