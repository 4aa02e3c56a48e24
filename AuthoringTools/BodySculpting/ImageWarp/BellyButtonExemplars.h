#pragma once

#include "Vision/OrvixVisionLib/Arrays/VImage.h"

#include <vector>

namespace OrvixVisionLib {
class VFile;
class VString;
} // namespace OrvixVisionLib

namespace BodySculpting {

// The stored belly buttons of the skin tools and the three changes they make
// to the square patch cut around a body model's belly button: replace the
// belly button by a stored one, make it larger, make it smaller.
//
// An exemplar is a square three-layer byte image holding a belly button's
// fine detail around 127 (127 plus the photograph minus its blurred copy,
// faded to 127 towards the edge of the inscribed disc). The exemplar file of
// the installation holds the list in the VFile binary form: a 4-byte count,
// then each image in its own form.
class BellyButtonExemplars
{
public:
    BellyButtonExemplars() = default;

    // Opens the file for binary reading, reads the list and closes the file.
    // A file that cannot be opened throws the VFile exception; a damaged one
    // gives what read leaves.
    static BellyButtonExemplars read_exemplars(const OrvixVisionLib::VString& path);
    // Empties the list, then reads the count and the images. False when the
    // file is not usable or damaged: with a readable count the list then
    // still holds that many images, the failing one and those after it empty.
    bool read(OrvixVisionLib::VFile& file);
    bool write(OrvixVisionLib::VFile& file) const;

    int inq_no_exemplars() const { return static_cast<int>(exemplars.size()); }
    const std::vector<OrvixVisionLib::VImage>& inq_exemplars() const { return exemplars; }
    void set_exemplars(std::vector<OrvixVisionLib::VImage> images) { exemplars = std::move(images); }

    // The patch (three layers) with its belly button replaced by exemplar
    // `index`: the inner disc (radius 0.75 x w / 2) is refilled from its
    // surroundings, then the exemplar's detail, scaled to the patch, is added
    // over the disc of radius w / 2. An index out of range gives the patch
    // unchanged, without a report.
    OrvixVisionLib::VImage apply_exemplar(const OrvixVisionLib::VImage& patch, int index) const;
    // The patch warped radially about its centre (w / 2, h / 2 in whole
    // pixels) inside the disc of radius h / 2: a point at distance d moves
    // by t d outward (expand) or inward (contract), t = 0.5 (1 - d / radius).
    // The border, the centre and everything from the circle outward stay.
    static OrvixVisionLib::VImage warp_expand(const OrvixVisionLib::VImage& patch);
    static OrvixVisionLib::VImage warp_contract(const OrvixVisionLib::VImage& patch);

private:
    std::vector<OrvixVisionLib::VImage> exemplars;
};

} // namespace BodySculpting
