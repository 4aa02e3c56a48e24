/*
 * Gives the optional steps of an editor's pass empty bodies, so a derived editor must supply just
 * render_pass and release_caches.
 */
#include "FaceRetouch/Engine/BaseB3ModeEditor.h"

BaseB3ModeEditor::~BaseB3ModeEditor() = default;

void BaseB3ModeEditor::prepare_pass(const ZIntRect&, ZGeneralPixelMap*, const ZIntRect&, int, int, double,
                                    uint8_t&, int)
{
}

void BaseB3ModeEditor::abandon_pass()
{
}

void BaseB3ModeEditor::commit_pass(ZGeneralPixelMap*, const ZIntRect&, int, int)
{
}
