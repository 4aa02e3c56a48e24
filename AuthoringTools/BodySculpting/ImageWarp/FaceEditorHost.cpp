#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"

namespace BodySculpting {

FaceEditorHost::FaceEditorHost(int) {}

FaceEditorHost::~FaceEditorHost() = default;

} // namespace BodySculpting
