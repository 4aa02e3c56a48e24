#pragma once

#include <vector>

class MakeupLayer;
class ZGeneralPixelMap;
class ZIntRect;
struct MakeupListPair;

// The last two steps of a makeup layer: its frames are adapted to the photograph they
// will be painted on (their colour follows its shading, or with a shine percentage its
// texture), then painted into the working image, blending the two frames around the
// current pose or eye opening. Working images are BGRA8 or BGRA16; frames are BGRA8.
namespace MakeupCompositor {

// The darkening divisors of a layer kind (1 mouth, 2 shadow, 3 liner) at a gloss:
// bright, B, G, R. Kinds without preparation give 10 for all four.
void darkening_divisors(int layer_kind, double gloss, int out[4]);

// Adapts every frame of the layer, when it needs it, to `image`, which covers `region` of
// the working image (working point (x, y) is image pixel (x - region.left, y -
// region.top)). The mouth lists cut the mouth layer's frames to the lips first (empty for
// other layers).
void prepare(MakeupLayer& layer, const ZGeneralPixelMap& image, const ZIntRect& region,
             const std::vector<MakeupListPair>& mouth_lists);

// Smooths the alpha of a mouth layer of several frames along the edges of `photograph`
// (which covers `region` as above) under its whole frame, once per load: after this the
// paint does not refine it against the picture it paints on. Nothing is smoothed when
// the photograph does not hold the whole frame; the layer counts as refined all the same.
void refine(MakeupLayer& layer, const ZGeneralPixelMap& photograph, const ZIntRect& region);

// Paints the layer's frames into `image`, which covers `working` (as above), over the
// layer's rectangle within `region`; `mask` (grey of the image's depth and size, or null)
// protects where it is high.
void paint(MakeupLayer& layer, ZGeneralPixelMap& image, const ZGeneralPixelMap* mask, const ZIntRect& region,
           const ZIntRect& working);

}  // namespace MakeupCompositor
