#pragma once
// The cache of the view's scaled rendering. The scaled picture is cut into
// square tiles, rendered only where they are seen and kept while the key
// (bitmap version, scale, filter) stays the same, so that scrolling, repaints
// and the magnifier draw from memory instead of resampling again.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

#include "picture/ColorManage.h"

#include "picture/Resamplers.h"
#include "picture/TBitmap32.h"

namespace lumaro {

struct TScaledKey {
  uint64_t Version = 0;
  float Scale = 0.0f;
  int Filter = -1;
  int ScaledW = 0, ScaledH = 0;
  bool operator==(const TScaledKey&) const = default;
};

class TScaledCache {
 public:
  static constexpr int kTileSize = 256;

  // Makes sure every tile that meets `visible` (coordinates of the scaled
  // picture, clipped to it) is rendered for src drawn at scaledW x scaledH
  // with the filter; a change of key drops every tile first. Missing tiles are
  // rendered over the row workers (RowWorkers.h). At src's own size the tiles
  // are plain copies.
  void Prepare(const TBitmap32& src, float scale, int filter, int scaledW, int scaledH,
               const TPixelRect& visible);

  // Takes scaled, src drawn whole at scale with the filter and made ahead
  // (see MakeFittedView), as the rendering of that key: every tile is cut
  // from it instead of resampled. The key's former tiles go.
  void Adopt(const TBitmap32& src, float scale, int filter, const TBitmap32& scaled);

  // Calls draw(left, top, tile) for every cached tile that meets `visible`,
  // where (left, top) is the tile's place in the scaled picture.
  void ForEachTile(const TPixelRect& visible,
                   const std::function<void(int, int, const TBitmap32&)>& draw) const;

  // Copies the scaled pixels of `part` (which must be prepared) into out,
  // `stride` pixels a row.
  void CopyRect(const TPixelRect& part, TColor32* out, size_t stride) const;

  const TScaledKey& Key() const { return key_; }
  // Tiles rendered since the cache was made: repaints from the cache leave it
  // alone, and so do adopted ones.
  uint64_t RenderedTiles() const { return rendered_; }
  size_t TileCount() const { return tiles_.size(); }
  void Clear();

  // A colour conversion every tile goes through once, when rendered: the
  // display's profile, kept out of the working bitmap so that histograms and
  // saving stay sRGB. A change drops every tile. Null: none.
  void SetTileTransform(std::shared_ptr<const TColorTransform> transform);
  const std::shared_ptr<const TColorTransform>& TileTransform() const { return transform_; }

 private:
  struct TTile {
    TBitmap32 Pixels;
    uint64_t LastUse = 0;
  };
  static uint64_t TileId(int tx, int ty) { return (uint64_t(uint32_t(ty)) << 32) | uint32_t(tx); }
  TPixelRect TileRange(const TPixelRect& visible) const;  // in tile numbers
  void Trim(const TPixelRect& keep);
  // Drops every tile, keeping their memory for the tiles of the next key: a
  // fresh tile's pages cost a fault each, which showed in the first pictures
  // shown after launch.
  void RecycleTiles();
  TTile& NewTile(uint64_t id);

  TScaledKey key_;
  std::unordered_map<uint64_t, TTile> tiles_;
  std::vector<TBitmap32> spareTiles_;  // at most kSpareTiles
  static constexpr size_t kSpareTiles = 64;
  uint64_t clock_ = 0;
  uint64_t rendered_ = 0;
  // Least recently used tiles go beyond this many bytes.
  static constexpr size_t kMemoryLimit = size_t(192) << 20;
  std::shared_ptr<const TColorTransform> transform_;
};

}  // namespace lumaro
