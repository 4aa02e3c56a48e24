#pragma once

#include "FaceRetouch/FaceEditor/FaceProcessorBase.h"

// The face processor of a photograph ("PHOTO"): the editor's engine renders the faces on
// the document's photograph; the background is the document's.
class FaceProcessorPhoto : public FaceProcessorBase
{
public:
    explicit FaceProcessorPhoto(QZFaceEditor* editor);

    std::string name() const override { return "PHOTO"; }
    void activate() override {}
    void render_face(ZGeneralPixelMap& image, const ZIntRect& region, int level, int kind) override;
    void settings_applied() override {}
    void update() override {}
    void update_with_background() override {}
    void region_changed(const ZIntRect&) override {}
    void setting_changed(int) override {}
    void refresh() override {}
    void photo_changing() override {}
    std::shared_ptr<ZGeneralPixelMap> render_result() override;
    std::shared_ptr<QZBackground> inq_background() const override;
    bool is_idle() const override { return true; }

private:
    QZFaceEditor* editor = nullptr;
};
