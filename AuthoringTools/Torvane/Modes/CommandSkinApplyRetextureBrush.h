#pragma once

#include "AuthoringTools/Torvane/Modes/SkinStrokeContext.h"
#include "Utility/Geometry/ZIntRect.h"

#include <QUndoCommand>

#include <memory>

class ZGeneralPixelMap;

// One finished stroke of remove blemish, restore, dodge or burn. Besides the skin map's
// edits it keeps the retouched layer under the stroke's box before and after the stroke
// and, where the box overlaps the torso rectangle, the smoothed torso layer there before
// and after (in torso coordinates). The after pixels are computed when the command is made;
// redo and undo paste one set or the other. Never merges. Recorded in the usage log
// ("SkinMarkupRetextureBrush").
class CommandSkinApplyRetextureBrush : public QUndoCommand
{
public:
    static constexpr int command_id = 22;

    explicit CommandSkinApplyRetextureBrush(const SkinStrokeContext& context_in);
    ~CommandSkinApplyRetextureBrush() override;

    void undo() override;
    void redo() override;
    int id() const override { return command_id; }

    // 0.2 for dodge, 0.08 for burn: the fraction a full stroke at full strength moves a
    // channel toward white or toward black.
    static double inq_dodge_burn_factor(bool is_dodge) { return is_dodge ? 0.2 : 0.08; }

    // The pixel rule of a retouching tool over `before` (BGRA8 or BGRA16) through the mask
    // of its size; `source` is restore's photograph (unused by other tools). For restore
    // the mask becomes the strength-scaled mask. Pixels with mask 0 keep their values.
    static std::unique_ptr<ZGeneralPixelMap> retouch(int tool_kind, double strength, const ZGeneralPixelMap& before,
                                                     ZGeneralPixelMap& mask, const ZGeneralPixelMap* source);

    const ZIntRect& inq_rect() const { return rect; }
    const ZIntRect& inq_layer_rect() const { return layer_rect; }
    bool has_layer() const { return layer_before != nullptr; }
    const ZGeneralPixelMap* inq_stroke() const { return stroke.get(); }
    const ZGeneralPixelMap* inq_image_after() const { return image_after.get(); }

private:
    void apply(const ZGeneralPixelMap* image, const ZGeneralPixelMap* layer);

    SkinStrokeContext context;
    ZIntRect rect;
    ZIntRect layer_rect;
    int tool_kind = 0;
    double strength = 1.0;
    std::unique_ptr<ZGeneralPixelMap> markup_before;
    std::unique_ptr<ZGeneralPixelMap> stroke;
    std::unique_ptr<ZGeneralPixelMap> image_before;
    std::unique_ptr<ZGeneralPixelMap> image_after;
    std::unique_ptr<ZGeneralPixelMap> layer_before;
    std::unique_ptr<ZGeneralPixelMap> layer_after;
};
