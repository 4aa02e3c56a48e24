#pragma once

namespace BodySculpting {

// The face editor as the face manipulator reaches it. The face editor engine
// is not built yet: this host has no faces and its face finder does not
// start.
class FaceEditorHost
{
public:
    explicit FaceEditorHost(int mode);
    virtual ~FaceEditorHost();
};

} // namespace BodySculpting
