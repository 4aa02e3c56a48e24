#pragma once

#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"

// The face processor of a photograph ("PHOTO"): the editor's engine renders the faces on
// the document's photograph; the background is the document's.
class FaceProcessorPhoto : public FaceProcessorBase
{
public:
    explicit FaceProcessorPhoto(QZFaceEditor* editor);

    std::string name() const override { return "PHOTO"; }
    // A pending background refresh is applied now.
    void activate() override;
    void render_face(ZGeneralPixelMap& image, const ZIntRect& region, int level, int kind) override;
    void settings_applied() override {}
    // The editor's change with force flag false.
    void update() override;
    // The editor's change with force flag true, then its background refresh.
    void update_with_background() override;
    void region_changed(const ZIntRect&) override {}
    void setting_changed(int) override {}
    void editing_stopped() override {}
    void photo_changing() override {}
    // The editor's faces rendered by a renderer of its own (the editor's interactive one is
    // left alone), the engine's caches released before and after.
    std::shared_ptr<ZGeneralPixelMap> render_result() override;
    // The document's background.
    std::shared_ptr<QZBackground> inq_background() const override;
    bool is_idle() const override;

private:
    QZFaceEditor* editor = nullptr;
};
