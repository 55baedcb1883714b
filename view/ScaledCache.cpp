/*
 * Keeps a scaled picture as square tiles in a hash map and serves drawing from them. Prepare and
 * Adopt set the key and fill tiles, passing each new one through the colour transform; ForEachTile
 * and CopyRect only read what is there, so a region has to be filled before it is drawn. A clock
 * advanced by the filling calls stamps the tiles for Trim, and tiles dropped on a change of key
 * leave their bitmaps to a pool that new ones draw on.
 */
#include "view/ScaledCache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/RowWorkers.h"

namespace lumaro {

TPixelRect TScaledCache::TileRange(const TPixelRect& visible) const {
  const TPixelRect v{std::max(visible.Left, 0), std::max(visible.Top, 0),
                     std::min(visible.Right, key_.ScaledW), std::min(visible.Bottom, key_.ScaledH)};
  if (v.Empty()) return {};
  // Right and Bottom are exclusive, so the last pixel inside picks the last tile: a right edge of
  // 256 needs one column, 257 needs two.
  return {v.Left / kTileSize, v.Top / kTileSize, (v.Right - 1) / kTileSize + 1,
          (v.Bottom - 1) / kTileSize + 1};
}

void TScaledCache::SetTileTransform(std::shared_ptr<const TColorTransform> transform) {
  if (transform == transform_) return;
  transform_ = std::move(transform);
  // The key does not include the transform, so tiles converted the former way would otherwise
  // still match.
  Clear();
}

namespace {

void CopyPart(const TBitmap32& src, const TPixelRect& part, TBitmap32& dst) {
  dst.SetSize(part.Width(), part.Height());
  for (int y = part.Top; y < part.Bottom; ++y)
    std::memcpy(dst.ScanLine(y - part.Top), src.ScanLine(y) + part.Left, size_t(part.Width()) * 4);
  dst.Changed();
}

}  // namespace

void TScaledCache::Clear() {
  RecycleTiles();
  key_ = TScaledKey{};
}

void TScaledCache::RecycleTiles() {
  // Bitmaps beyond the pool's limit are freed with the map entries.
  for (auto& [id, tile] : tiles_)
    if (spareTiles_.size() < kSpareTiles && !tile.Pixels.Empty()) spareTiles_.push_back(std::move(tile.Pixels));
  tiles_.clear();
}

TScaledCache::TTile& TScaledCache::NewTile(uint64_t id) {
  TTile& t = tiles_[id];
  // A bitmap from the pool still holds old pixels, so the caller has to fill the whole tile.
  if (t.Pixels.Empty() && !spareTiles_.empty()) {
    t.Pixels = std::move(spareTiles_.back());
    spareTiles_.pop_back();
  }
  return t;
}

void TScaledCache::Prepare(const TBitmap32& src, float scale, int filter, int scaledW, int scaledH,
                           const TPixelRect& visible) {
  const TScaledKey key{src.Version(), scale, filter, scaledW, scaledH};
  if (!(key == key_)) {
    RecycleTiles();
    key_ = key;
  }
  if (src.Empty()) return;
  const TPixelRect range = TileRange(visible);
  // One tick a call, so tiles used by the same view share one age.
  ++clock_;
  std::vector<std::pair<uint64_t, TPixelRect>> missing;
  for (int ty = range.Top; ty < range.Bottom; ++ty)
    for (int tx = range.Left; tx < range.Right; ++tx) {
      const uint64_t id = TileId(tx, ty);
      auto it = tiles_.find(id);
      if (it != tiles_.end()) {
        it->second.LastUse = clock_;
        continue;
      }
      // Tiles at the right and bottom are cut to the picture: at a scaled width of 600 the third
      // column covers 512 to 600.
      const TPixelRect part{tx * kTileSize, ty * kTileSize, std::min((tx + 1) * kTileSize, scaledW),
                            std::min((ty + 1) * kTileSize, scaledH)};
      missing.emplace_back(id, part);
    }
  if (missing.empty()) return;
  // The map is filled before the workers start, so they touch only their own tile.
  std::vector<TTile*> slots;
  slots.reserve(missing.size());
  for (auto& [id, part] : missing) {
    TTile& t = NewTile(id);
    t.LastUse = clock_;
    // Pointers to unordered_map elements stay valid when later insertions rehash the table.
    slots.push_back(&t);
  }
  try {
    const bool ownSize = scaledW == src.Width() && scaledH == src.Height();
    // The tiles are shared out over the row workers, a run of tiles a chunk.
    ForRowChunks(RowWorkerThreads(), int(missing.size()), [&](int, int i0, int i1) {
      for (int i = i0; i < i1; ++i) {
        TBitmap32& tile = slots[i]->Pixels;
        if (ownSize)
          CopyPart(src, missing[i].second, tile);
        else
          ResampleRect(src, scaledW, scaledH, missing[i].second, tile, filter);
        if (transform_) transform_->ApplyRows(tile, 0, tile.Height());
      }
    });
  } catch (...) {
    // Some of these tiles may not be rendered; left in the map, the next Prepare would take them
    // for finished ones.
    for (auto& m : missing) tiles_.erase(m.first);
    throw;
  }
  rendered_ += missing.size();
  Trim(range);
}

void TScaledCache::Adopt(const TBitmap32& src, float scale, int filter, const TBitmap32& scaled) {
  RecycleTiles();
  key_ = TScaledKey{src.Version(), scale, filter, scaled.Width(), scaled.Height()};
  if (scaled.Empty()) return;
  ++clock_;
  const TPixelRect range = TileRange(TPixelRect{0, 0, key_.ScaledW, key_.ScaledH});
  for (int ty = range.Top; ty < range.Bottom; ++ty)
    for (int tx = range.Left; tx < range.Right; ++tx) {
      TTile& t = NewTile(TileId(tx, ty));
      t.LastUse = clock_;
      const TPixelRect part{tx * kTileSize, ty * kTileSize, std::min((tx + 1) * kTileSize, key_.ScaledW),
                            std::min((ty + 1) * kTileSize, key_.ScaledH)};
      CopyPart(scaled, part, t.Pixels);
      if (transform_) transform_->ApplyRows(t.Pixels, 0, t.Pixels.Height());
    }
  // The range is the whole picture, so no adopted tile is evicted here, even above the limit; a
  // Trim after a later Prepare may do that.
  Trim(range);
}

void TScaledCache::Trim(const TPixelRect& keep) {
  // Cut tiles count as full ones. A full tile is 256 KiB, so the limit of 192 MiB is reached at
  // 768 tiles.
  const size_t tileBytes = size_t(kTileSize) * kTileSize * 4;
  if (tiles_.size() * tileBytes <= kMemoryLimit) return;
  std::vector<std::pair<uint64_t, uint64_t>> order;  // last use, id
  for (auto& [id, t] : tiles_) {
    // Undoes TileId: the column is in the low 32 bits, the row in the high ones.
    const int tx = int(uint32_t(id)), ty = int(id >> 32);
    const bool needed = tx >= keep.Left && tx < keep.Right && ty >= keep.Top && ty < keep.Bottom;
    // Tiles of the current view are no candidates, so the map may stay above the limit when the
    // view alone needs that much.
    if (!needed) order.emplace_back(t.LastUse, id);
  }
  // Pairs compare by last use first, so the oldest tiles lead; the id only breaks ties.
  std::sort(order.begin(), order.end());
  for (const auto& o : order) {
    if (tiles_.size() * tileBytes <= kMemoryLimit) break;
    tiles_.erase(o.second);
  }
}

void TScaledCache::ForEachTile(const TPixelRect& visible,
                               const std::function<void(int, int, const TBitmap32&)>& draw) const {
  const TPixelRect range = TileRange(visible);
  for (int ty = range.Top; ty < range.Bottom; ++ty)
    for (int tx = range.Left; tx < range.Right; ++tx) {
      auto it = tiles_.find(TileId(tx, ty));
      // A tile that is not cached is passed over without a call to draw.
      if (it != tiles_.end()) draw(tx * kTileSize, ty * kTileSize, it->second.Pixels);
    }
}

void TScaledCache::CopyRect(const TPixelRect& part, TColor32* out, size_t stride) const {
  ForEachTile(part, [&](int left, int top, const TBitmap32& tile) {
    // Clips the part to this tile: columns 200 to 300 take 200 to 256 from the first tile and 256
    // to 300 from the second, which lands at output column 56.
    const int x0 = std::max(part.Left, left), x1 = std::min(part.Right, left + tile.Width());
    const int y0 = std::max(part.Top, top), y1 = std::min(part.Bottom, top + tile.Height());
    for (int y = y0; y < y1; ++y)
      std::memcpy(out + size_t(y - part.Top) * stride + (x0 - part.Left),
                  tile.ScanLine(y - top) + (x0 - left), size_t(x1 - x0) * 4);
  });
}

}  // namespace lumaro
