/*
 * Moves array contents to and from image files, choosing the codec by tests on the path. Loading
 * takes JPEG through a raster handle, PNG and TIFF through a pixel map, dat and bin through
 * load_binary, and the rest through QImage; saving routes PNG through a raster as well. The raster
 * conversions use detail::visit to find the element type and hand the work to VArrayIOFunctions
 * for that type. A raster handle is given back with release_raster_buffer after its last use.
 * Standard exceptions raised while loading or saving become a report and a false result.
 */
#include "Vision/OrvixVisionLib/Arrays/VArrayBase.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayElements.h"
#include "Vision/OrvixVisionLib/Arrays/VArrayIOFunctions.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include "Utility/Core/ZException.h"
#include "Utility/Files/ZFilePath.h"
#include "Utility/ImageFiles/ZImageWriter.h"
#include "Utility/ImageFiles/ZJpgImageReader.h"
#include "Utility/ImageFiles/ZJpgImageWriter.h"
#include "Utility/ImageFiles/ZPngImageReader.h"
#include "Utility/ImageFiles/ZPngImageWriter.h"
#include "Utility/ImageFiles/ZRasterBuffer.h"
#include "Utility/ImageFiles/ZTiffImageReader.h"
#include "Utility/ImageFiles/ZTiffImageWriter.h"
#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <QImage>

#include <exception>
#include <type_traits>

// Arrays as image files, and the raster conversions the image files use.

namespace OrvixVisionLib {

namespace {

// detail::visit passes T* for a mutable array and const T* for a const one. The pointer is
// stripped first and the const after it, so both name the same VArrayIOFunctions<T>.
template <class P>
using element_of = std::remove_const_t<std::remove_pointer_t<P>>;

// The exception's text for a report; "Unknown exception" when it has none.
const char* text_of(const std::exception& e)
{
    const char* text = e.what();
    return text != nullptr && *text != '\0' ? text : "Unknown exception";
}

} // namespace

bool VArrayBase::convert_from_raster_buffer(const ZRasterHandle& raster, bool flip)
{
    // Stays false when visit meets an unknown type letter, because the lambda is then not called.
    bool ok = false;
    detail::visit(*this, [&](auto* p) {
        ok = VArrayIOFunctions<element_of<decltype(p)>>::convert_from_raster_buffer(raster, *this, flip);
    });
    return ok;
}

ZRasterHandle VArrayBase::convert_to_raster_buffer(bool normalise, bool flip) const
{
    // Stays a null handle for an unknown type letter, which is why convert_to_z_general_pixel_map
    // tests is_null before dereferencing.
    ZRasterHandle raster;
    detail::visit(*this, [&](const auto* p) {
        raster = VArrayIOFunctions<element_of<decltype(p)>>::convert_to_raster_buffer(*this, normalise, flip);
    });
    return raster;
}

ZGeneralPixelMap VArrayBase::convert_to_z_general_pixel_map(bool normalise, bool flip) const
{
    ZRasterHandle raster = convert_to_raster_buffer(normalise, flip);
    if (raster.is_null())
        return ZGeneralPixelMap();
    // The map is built from the dereferenced raster, so the release has to follow it.
    ZGeneralPixelMap map(*raster);
    release_raster_buffer(raster);
    return map;
}

bool VArrayBase::load_image(const VString& path)
{
    if (!file_exists(path)) {
        report_diagnostic("VArrayBase::load_image - cannot read file %s\n", path.c_str());
        return false;
    }
    try {
        if (is_jpeg_file(path)) {
            ZJpgImageReader reader(path.to_z_path());
            ZRasterHandle raster = reader.read_raster(0, 0);
            if (raster.is_null()) {
                report_diagnostic("VArrayBase::load_image - could not load image\n");
                return false;
            }
            convert_from_raster_buffer(raster, true);
            release_raster_buffer(raster);
            return true;
        }
        if (is_png_file(path) || is_tiff_file(path)) {
            // The readers below are temporaries that end with their statement; the map is held
            // here so that one null test and one conversion serve both formats.
            std::unique_ptr<ZGeneralPixelMap> map;
            if (is_png_file(path))
                map = ZPngImageReader(path.to_z_path()).read_pixel_map(0, 0);
            else
                map = ZTiffImageReader(path.to_z_path()).read_pixel_map(0, 0);
            if (!map) {
                report_diagnostic("VArrayBase::load_image - could not load image\n");
                return false;
            }
            convert_from_z_general_pixel_map(*map, true);
            return true;
        }
        const VString extension = inq_file_extension(path);
        if (extension == "dat" || extension == "DAT" || extension == "bin" || extension == "BIN")
            return load_binary(path);
        // Other paths are left to Qt, which works out the format itself.
        QImage image;
        if (!image.load(path.to_qstring())) {
            report_diagnostic("VArrayBase::load_image - could not load image\n");
            return false;
        }
        // Here the conversion's own result decides whether the load succeeded.
        return convert_from_q_image(image);
    } catch (const ZException& e) {
        // A damaged file makes the readers throw ZImageRWError: reported like
        // any other failure, so that no reader's exception leaves the library.
        report_diagnostic("VArrayBase::load_image - %s\n", VString(e.message()).c_str());
        return false;
    } catch (const std::exception& e) {
        // Errors other than ZException, such as std::bad_alloc, end here; what() may be empty,
        // hence text_of.
        report_diagnostic("VArrayBase::load_image - %s\n", text_of(e));
        return false;
    }
}

bool VArrayBase::save_image(const VString& path, bool normalise) const
{
    // The layer count is tested before any conversion or writing, so an array of 2 layers, for
    // instance, is refused without touching the file.
    const int layers = inq_no_layers();
    if (layers != 1 && layers != 3) {
        report_diagnostic("VArrayBase::save_image - array is not suitably dimensioned for saving\n");
        return false;
    }
    try {
        if (is_jpeg_file(path) || is_png_file(path)) {
            // The flip argument is true here as in load_image, so both directions pass the same
            // setting.
            ZRasterHandle raster = convert_to_raster_buffer(normalise, true);
            if (is_jpeg_file(path)) {
                ZJpgImageWriter writer(75);
                write_raster_buffer(writer, path.to_z_path(), *raster);
            } else {
                ZPngImageWriter writer;
                write_raster_buffer(writer, path.to_z_path(), *raster);
            }
            release_raster_buffer(raster);
        } else if (is_tiff_file(path)) {
            const std::unique_ptr<ZGeneralPixelMap> map = convert_to_new_z_general_pixel_map_16(normalise, true);
            if (map) {
                ZTiffImageWriter writer(false);
                write_pixel_map(writer, path.to_z_path(), *map);
            }
        } else if (!convert_to_q_image(false).save(path.to_qstring())) {
            // QImage::save chooses the format from the file name's suffix and returns false when
            // it cannot write it.
            report_diagnostic("VArrayBase::save_image - failed to save image: %s\n", path.c_str());
            return false;
        }
    } catch (const std::exception& e) {
        report_diagnostic("VArrayBase::save_image - %s\n", text_of(e));
        return false;
    }
    return true;
}

} // namespace OrvixVisionLib
