#include "FaceRetouch/Document/FaceEditorDocument.h"

#include "FaceRetouch/Document/FaceEditState.h"
#include "FaceRetouch/Document/PhotoImage.h"
#include "FaceRetouch/Document/QZBackground.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

FaceEditorDocument::FaceEditorDocument()
    : background(make_background())
{
}

FaceEditorDocument::FaceEditorDocument(std::shared_ptr<PhotoImage> photo_in)
    : photo(std::move(photo_in)), background(make_background())
{
}

FaceEditorDocument::~FaceEditorDocument()
{
    // Faces go first, in list order.
    for (std::unique_ptr<FaceEditState>& face : faces)
        face.reset();
}

std::shared_ptr<QZBackground> FaceEditorDocument::make_background()
{
    return std::make_shared<QZBackground>();
}

std::shared_ptr<ZData> FaceEditorDocument::make_data()
{
    return std::make_shared<ZData>();
}

int32_t FaceEditorDocument::inq_photo_rotation() const
{
    return photo ? photo->inq_rotation() : 0;
}

void FaceEditorDocument::append_face(std::unique_ptr<FaceEditState> state)
{
    if (state)
        faces.push_back(std::move(state));
}

void FaceEditorDocument::set_stored_image(std::unique_ptr<ZGeneralPixelMap> image)
{
    stored_image = std::move(image);
}
