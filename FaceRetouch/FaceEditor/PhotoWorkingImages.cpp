/*
 * Supplies the face editor with its editable pixel maps and decides when those held still fit a
 * requested channel depth and display profile. If they do not, the photograph's decoded map is
 * shared, or its file is decoded and then turned upright, widened, colour converted and narrowed,
 * in that order. The held image, the recorded display profile and the photograph's depth mode
 * together answer whether a new load is needed, so the steps that change one must keep the others
 * in line. Rotation and depth changes run over image and alpha map alike.
 */
#include "FaceRetouch/FaceEditor/PhotoWorkingImages.h"

#include "FaceRetouch/Document/PhotoImage.h"
#include "Utility/Colour/ZColourTransform.h"
#include "Utility/Colour/ZICC.h"
#include "Utility/Core/ZException.h"
#include "Utility/Core/ZString.h"
#include "Utility/ImageFiles/ZExifData.h"
#include "Utility/ImageFiles/ZImageMetaData.h"
#include "Utility/ImageFiles/ZImageReader.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

namespace {

bool same_profile(const std::shared_ptr<ZICC>& a, const std::shared_ptr<ZICC>& b)
{
    // Two absent profiles count as equal, one absent and one present as different; past this point
    // both can be dereferenced.
    if (!a || !b)
        return !a && !b;
    return *a == *b;
}

// Quarter turns as 0-3: a photograph turned back (-1 to -3) is turned forward the rest of
// the way.
int forward_quarter_turns(int quarter_turns)
{
    // The remainder keeps the sign of its operand in C++, hence the added 4: -1 gives -1 + 4 = 3,
    // while -4 gives 0 + 4, which the second remainder brings back to 0.
    return (quarter_turns % 4 + 4) % 4;
}

}  // namespace

PhotoWorkingImages::~PhotoWorkingImages() = default;

int PhotoWorkingImages::compose_orientation(int code, int quarter_turns)
{
    // The row is the number of forward turns less one, the column the code less one. Code 6 turned
    // once reads table[0][5] = 3; code 1 turned twice reads table[1][0] = 3, the same as going 1
    // to 6 to 3 in single turns.
    static const int table[3][8] = {
        {6, 7, 8, 5, 2, 3, 4, 1},
        {3, 4, 1, 2, 7, 8, 5, 6},
        {8, 5, 6, 7, 4, 1, 2, 3},
    };
    if (code == 0)
        code = 1;
    const int turns = forward_quarter_turns(quarter_turns);
    // A code outside 1-8 has no column in the table and comes back unchanged, whatever the turns.
    if (code < 1 || code > 8 || turns == 0)
        return code;
    return table[turns - 1][code - 1];
}

bool PhotoWorkingImages::is_current(int depth_mode, const std::shared_ptr<ZICC>& wanted_profile) const
{
    if (!image || !same_profile(display_profile, wanted_profile))
        return false;
    const int bytes = image->inq_bytes_per_channel();
    switch (depth_mode) {
    case DEPTH_8BIT:
        return bytes == 1;
    case DEPTH_16BIT:
        return bytes == 2;
    case DEPTH_OWN: {
        // The photograph's depth mode counts bytes per channel, so it compares directly with the
        // image; a value other than 1 or 2 fits no image and makes load fetch one again.
        const int own = photo ? photo->inq_depth_mode() : 0;
        return (own == 1 || own == 2) && bytes == own;
    }
    default:
        return false;
    }
}

void PhotoWorkingImages::load(int depth_mode, std::shared_ptr<ZICC> wanted_profile)
{
    if (!photo || is_current(depth_mode, wanted_profile))
        return;
    if (photo->inq_pixel_map())
        share_decoded(depth_mode);
    else
        load_file(depth_mode, wanted_profile);
}

void PhotoWorkingImages::share_decoded(int depth_mode)
{
    image = photo->inq_pixel_map();
    if (!image)
        return;
    // DEPTH_OWN enters neither branch below, so the photograph's own map stays shared at the depth
    // it has.
    const int bytes = image->inq_bytes_per_channel();
    // The photograph's own map stays as it is; a converted copy is held instead.
    if (depth_mode == DEPTH_16BIT && bytes != 2) {
        image = std::make_shared<ZGeneralPixelMap>(*image);
        image->convert_to_16bit();
    } else if (depth_mode == DEPTH_8BIT && bytes != 1) {
        image = std::make_shared<ZGeneralPixelMap>(*image);
        image->convert_to_8bit();
    }
}

void PhotoWorkingImages::load_file(int depth_mode, const std::shared_ptr<ZICC>& wanted_profile)
{
    if (is_current(depth_mode, wanted_profile))
        return;
    // Emptied before the steps that can throw, so that a failure leaves no image of the earlier
    // request behind.
    reset();
    // A RAW file is read through its TIFF conversion, a photograph beyond the size
    // limits through a reduced copy.
    photo->ensure_readable_copy();
    photo->make_working_copy();
    // Asked only after the copies were made, because the answer decides below whether the EXIF
    // orientation still has to be applied.
    const bool from_copy = photo->has_working_copy();
    const ZFilePath path = photo->inq_readable_file();
    if (path.is_empty())
        return;
    read_file(path);
    if (!image)
        return;
    // Stays 0 without EXIF data; compose_orientation takes that as 1, so just the photograph's own
    // turns are applied.
    int code = 0;
    // The photograph's own EXIF data; a working copy already stands upright.
    const ZFilePath& exif_file = photo->inq_current_file();
    std::shared_ptr<ZExifData> exif;
    // Unreadable EXIF data does not fail the load: the pixels are already decoded and go on
    // without it.
    try {
        exif = exif_file.is_empty() ? nullptr : ZExifData::load(exif_file);
    } catch (const ZException&) {
        exif.reset();
    }
    if (exif && exif->has_directories()) {
        if (!metadata)
            metadata = std::make_shared<ZImageMetaData>();
        metadata->set_exif(exif);
        code = from_copy ? 1 : exif->inq_orientation();
        // The program's name goes into the software entry of what is saved later.
        if (const ZString software = inq_exif_software_text(); software.inq_length() > 0)
            exif->set_software(software);
        // The profile and the metadata fill each other's gap: whichever has a profile passes it to
        // the one that has none, and two present ones stay as they are.
        if (!profile && metadata->icc_profile)
            profile = metadata->icc_profile;
        if (!metadata->icc_profile && profile)
            metadata->set_icc_profile(profile);
    }
    // An original file of orientation 6 in a photograph turned once gives 3; its working copy,
    // counted as 1, gives 6.
    const int upright = compose_orientation(code, photo->inq_rotation());
    image->apply_orientation(upright);
    if (alpha)
        alpha->apply_orientation(upright);
    // Widening comes before the colour conversion and narrowing after it, so that the conversion
    // runs at the greater depth in both cases. The photograph's depth mode was set by read_file to
    // that of the decoded pixels.
    if (depth_mode == DEPTH_16BIT && photo->inq_depth_mode() != 2)
        to_16bit();
    if (wanted_profile)
        convert_to_display(wanted_profile);
    if (depth_mode == DEPTH_8BIT && photo->inq_depth_mode() != 1)
        to_8bit();
}

void PhotoWorkingImages::read_file(const ZFilePath& path)
{
    ZImageReader reader(path);
    std::unique_ptr<ZGeneralPixelMap> read = reader.read_pixel_map(0, 0);
    // Returning with the image still null is how load_file learns that nothing was read.
    if (!read || !read->has_pixels())
        return;
    alpha.reset();
    // The transparency has to be taken out here, since fill_alpha_max below overwrites it in the
    // image.
    if (read->has_four_channels() && !read->is_opaque()) {
        std::unique_ptr<ZGeneralPixelMap> a = read->extract_alpha();
        if (a) {
            a->convert_to_8bit();
            alpha = std::move(a);
        }
    }
    if (read->is_grey())
        read->convert_to_colour();
    // The display conversion handles just these two layouts; for another one the alpha map is
    // dropped too, so that it is not left without its image.
    if (read->type != ZGeneralPixelMap::BGRA8 && read->type != ZGeneralPixelMap::BGRA16) {
        alpha.reset();
        return;
    }
    read->fill_alpha_max();
    // Must precede the move below, which leaves the local pointer null.
    photo->set_depth_mode(read->inq_bytes_per_channel());
    image = std::move(read);
    if (const std::shared_ptr<ZImageMetaData>& read_metadata = reader.inq_metadata()) {
        metadata = read_metadata;
        if (metadata->icc_profile)
            profile = metadata->icc_profile;
    }
}

void PhotoWorkingImages::convert_to_display(const std::shared_ptr<ZICC>& wanted_profile)
{
    // Recorded even when no conversion follows, as is_current compares it with the next request
    // and would otherwise have the file decoded again.
    display_profile = wanted_profile;
    if (!image || (!profile && wanted_profile->is_empty()))
        return;
    ZColourTransform transform(profile ? *profile : ZICC(), *wanted_profile);
    if (image->type == ZGeneralPixelMap::BGRA8) {
        for (int y = 0; y < image->height; ++y)
            transform.transform_bgra8(image->row(y), image->width);
    } else if (image->type == ZGeneralPixelMap::BGRA16) {
        // Three-channel 16-bit rows: the alpha channel is full, the colours converted
        // pixel by pixel through a row buffer.
        std::unique_ptr<uint16_t[]> rgb(new uint16_t[size_t(image->width) * 3]);
        // Pixel x = 2 copies p[8] to p[10] into rgb[6] to rgb[8] and back; p[11], its alpha, is
        // not touched.
        for (int y = 0; y < image->height; ++y) {
            uint16_t* p = reinterpret_cast<uint16_t*>(image->row(y));
            for (int x = 0; x < image->width; ++x)
                for (int c = 0; c < 3; ++c)
                    rgb[size_t(3 * x + c)] = p[4 * x + c];
            transform.transform_bgr16(rgb.get(), image->width);
            for (int x = 0; x < image->width; ++x)
                for (int c = 0; c < 3; ++c)
                    p[4 * x + c] = rgb[size_t(3 * x + c)];
        }
    }
}

int PhotoWorkingImages::inq_width() const
{
    return image ? image->width : 0;
}

int PhotoWorkingImages::inq_height() const
{
    return image ? image->height : 0;
}

ZIntPoint PhotoWorkingImages::inq_size() const
{
    return image ? ZIntPoint(image->width, image->height) : ZIntPoint(0, 0);
}

void PhotoWorkingImages::to_16bit()
{
    if (image)
        image->convert_to_16bit();
    if (alpha)
        alpha->convert_to_16bit();
}

void PhotoWorkingImages::to_8bit()
{
    if (image)
        image->convert_to_8bit();
    if (alpha)
        alpha->convert_to_8bit();
}

void PhotoWorkingImages::rotate(int quarter_turns)
{
    const int turns = forward_quarter_turns(quarter_turns);
    if (turns == 0)
        return;
    if (image)
        image->rotate(turns);
    if (alpha)
        alpha->rotate(turns);
}

void PhotoWorkingImages::set_photo_limits(int landscape_width, int portrait_height)
{
    if (photo)
        photo->set_orientation_limits(landscape_width, portrait_height);
    // The image held was decoded under the old limits, and is_current does not look at limits, so
    // without this the next load would keep it.
    reset();
}

void PhotoWorkingImages::reset()
{
    // Only this object's shares are given up: a map that the photograph or another holder still
    // shares lives on.
    image.reset();
    alpha.reset();
    profile.reset();
    display_profile.reset();
    metadata.reset();
}
