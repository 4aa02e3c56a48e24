#pragma once

namespace OrvixVisionLib {
class VImage;
}

namespace BodySculpting {

class BodyModel;
class VBodySkinDetectionTF;

// The skin network's probability that each pixel of the working image is
// skin, for the body-model set's skin pass, which stores it in each person's
// skin map. Both give an image of the working image's size and print the
// network's run time with the label "tensorflow skin".

// The whole working image.
OrvixVisionLib::VImage estimate_skin_whole_image(VBodySkinDetectionTF& skin_model,
                                                 const OrvixVisionLib::VImage& working_image);

// Only the region around the person (given in working-image coordinates):
// the bounding box of the face rectangle's corners and the points of every
// bone contour, its width and height times 1.5 about its centre, within the
// image; 0 elsewhere. A person wholly outside the image leaves no region and
// the whole image is estimated.
OrvixVisionLib::VImage estimate_skin_for_person(VBodySkinDetectionTF& skin_model,
                                                const OrvixVisionLib::VImage& working_image, const BodyModel& model);

} // namespace BodySculpting
