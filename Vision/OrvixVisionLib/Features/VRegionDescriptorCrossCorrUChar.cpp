/*
 * Describes a region by how well a set of small 8-bit templates matches it, with one score per
 * template. Training cuts each template out of an example under a drawn rectangle, while the two
 * loaders restore such a set from disk; compute then scores template i around the window of
 * rectangle i. All of this rests on templates and feature_rects staying in step, with equal counts
 * and each template exactly as large as its rectangle's window. Code that replaces or mirrors one
 * list must do the same to the other.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorrUChar.h"

#include "Vision/OrvixVisionLib/Arrays/VArray.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorr.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

namespace OrvixVisionLib {

VRegionDescriptorCrossCorrUChar::~VRegionDescriptorCrossCorrUChar() = default;

// The node carries only the side file's name. read_params_from_xml hands that name to load, which
// brings back the templates and rectangles.
VXmlNode VRegionDescriptorCrossCorrUChar::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorCrossCorrUCharParams");
    if (templates.empty())
        return node;
    const VString side = VRegionDescriptorCrossCorr::side_file_of(xml_file_name);
    node.add_property("filename", side);
    save_templates(side);
    return node;
}

bool VRegionDescriptorCrossCorrUChar::read_params_from_xml(const VXmlNode& node)
{
    VString file_name;
    node.inq_prop_val("filename", file_name);
    return load(file_name);
}

VArray VRegionDescriptorCrossCorrUChar::compute(const VArray& image)
{
    if (!input_fits(image, "VRegionDescriptorCrossCorrUChar"))
        return VArray();
    const int cols = image.inq_no_cols(), rows = image.inq_no_rows();
    const int n = static_cast<int>(feature_rects.size());
    VArray result = VArray::zeros_array(n, 1, 1);
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const Window window = window_of(feature_rects[static_cast<std::size_t>(i)]);
        // The pixels are read as one run of window.w * window.h bytes, which holds because train
        // and both loaders give a template its window's exact size. A window 12 wide and 10 high
        // means 120 bytes.
        const unsigned char* bytes = static_cast<const unsigned char*>(templates[static_cast<std::size_t>(i)].inq_data());
        const std::size_t size = static_cast<std::size_t>(window.w) * window.h;
        // The bytes are widened to double for best_score, and assign reuses the buffer left by the
        // previous template.
        t.assign(bytes, bytes + size);
        // The template's sum and sum of squares do not depend on the image, so they are taken once
        // here and handed to best_score. Pixels 1, 2 and 3 would give st = 6 and stt = 14.
        double st = 0.0, stt = 0.0;
        for (double v : t) {
            st += v;
            stt += v * v;
        }
        result(i) = best_score(image.inq_data_ptr(), cols, rows, window, t.data(), st, stt);
    }
    return result;
}

bool VRegionDescriptorCrossCorrUChar::train(const std::vector<VArray>& examples)
{
    if (examples.empty() || examples.front().is_empty()) {
        report_diagnostic("VRegionDescriptorCrossCorrUChar::train -- no data supplied");
        return false;
    }
    const VArray& first = examples.front();
    // The crops below address each example with the first one's column count, so an example of
    // another size would yield the wrong pixels.
    for (const VArray& example : examples)
        if (example.inq_no_cols() != first.inq_no_cols() || example.inq_no_rows() != first.inq_no_rows() ||
            example.inq_no_layers() != 1) {
            report_diagnostic("VRegionDescriptorCrossCorrUChar::train -- the examples must share one size and one layer\n");
            return false;
        }
    std::vector<uint32_t> indices;
    // After this call, indices[i] tells which example the crop for feature_rects[i] is cut from.
    if (!draw_rects(first.inq_no_cols(), first.inq_no_rows(), static_cast<int>(examples.size()), min_width, max_width,
                    indices, "VRegionDescriptorCrossCorrUChar::train"))
        return false;
    // The old templates must go before new ones are appended, or template i would no longer belong
    // to rectangle i.
    templates.clear();
    const int cols = first.inq_no_cols();
    for (std::size_t i = 0; i < feature_rects.size(); ++i) {
        const Window window = window_of(feature_rects[i]);
        const VArray& source = examples[indices[i]];
        VArray crop(window.h, window.w);
        // The source is addressed by a single row-major index. With cols = 100, y0 = 20 and x0 =
        // 30, crop pixel (2, 5) comes from 22 * 100 + 35 = 2235.
        for (int j = 0; j < window.h; ++j)
            for (int c = 0; c < window.w; ++c)
                crop(j, c) = source((window.y0 + j) * cols + window.x0 + c);
        templates.emplace_back(crop);
    }
    region_width = first.inq_no_cols();
    region_height = first.inq_no_rows();
    return true;
}

bool VRegionDescriptorCrossCorrUChar::flip_x()
{
    if (templates.empty()) {
        report_diagnostic("VRegionDescriptorCrossCorrUChar::flip_x -- cannot be flipped as no images present\n");
        return flip_x_flag;
    }
    // Each template is mirrored within its own width and each rectangle within region_width. Doing
    // only one of the two would compare a crop with the wrong side of the region.
    for (VImage& image : templates)
        image.flip_x();
    for (VRect& rect : feature_rects)
        rect.flip_x(region_width);
    return flip_x_flag;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorCrossCorrUChar::clone() const
{
    return std::make_shared<VRegionDescriptorCrossCorrUChar>(*this);
}

bool VRegionDescriptorCrossCorrUChar::save_templates(const VString& file_name) const
{
    if (templates.empty()) {
        report_diagnostic("VRegionDescriptorCrossCorrUChar::save_templates -- there are no templates to save\n");
        return false;
    }
    VFile file(file_name, VFile::binary_write);
    // The order and types here are the file format, and load must read them back in the same
    // sequence, height before width. The chain stops at the first failed write, and ok then keeps
    // the template loop from starting.
    bool ok = file.write(static_cast<int>(region_height)) && file.write(static_cast<int>(region_width)) &&
              file.write(static_cast<unsigned int>(templates.front().inq_no_layers())) &&
              file.write(static_cast<unsigned int>(templates.size())) && file.write(feature_rects) &&
              file.write(static_cast<int>(templates.size()));
    for (std::size_t i = 0; ok && i < templates.size(); ++i)
        ok = templates[i].Write(file);
    file.close();
    return ok;
}

bool VRegionDescriptorCrossCorrUChar::load(const VString& file_name)
{
    if (!file_exists(file_name)) {
        report_diagnostic("VRegionDescriptorCrossCorrUChar::load -- file does not exist\n");
        return false;
    }
    VFile file(file_name, VFile::binary_read);
    if (!file.is_open()) {
        report_diagnostic("VRegionDescriptorCrossCorrUChar::load -- cannot open file: %s\n", file_name.c_str());
        return false;
    }
    // Returns false after reporting, so that each check below can report and leave in one
    // statement.
    auto refuse = [&](const char* what) {
        report_diagnostic("VRegionDescriptorCrossCorrUChar::load -- problems loading data: %s in %s\n", what,
                          file_name.c_str());
        return false;
    };
    int height = 0, width = 0;
    unsigned int layers = 0, count = 0;
    if (!file.read(height) || !file.read(width) || !file.read(layers) || !file.read(count))
        return refuse("the file ends inside its header");
    if (height < 1 || width < 1 || height > max_region_side || width > max_region_side)
        return refuse("the region size is out of range");
    int n_rects = 0;
    // A rectangle takes 40 bytes, so the count is tested against the bytes left before reserve
    // allocates for it. A count of 1000 needs 40000 bytes; the product is formed in 64 bits
    // because a large count would overflow an int.
    if (!file.read(n_rects) || n_rects < 0 || static_cast<long long>(n_rects) * 40 > file.inq_bytes_left())
        return refuse("the rectangle count is damaged");
    std::vector<VRect> rects;
    std::vector<Window> windows;
    rects.reserve(static_cast<std::size_t>(n_rects));
    for (int i = 0; i < n_rects; ++i) {
        VRect rect;
        if (!file.read(rect))
            return refuse("the file ends inside the rectangles");
        const Window window = window_of(rect);
        // Templates are upright blocks of pixels, so a rectangle with any rotation is refused
        // along with one that does not fit.
        if (rect.angle != 0.0 || !window_fits(window, width, height, maximise_radius))
            return refuse("a rectangle lies outside the region less the search radius");
        rects.push_back(rect);
        windows.push_back(window);
    }
    int n_templates = 0;
    if (!file.read(n_templates) || n_templates != n_rects)
        return refuse("the template count does not match the rectangles");
    std::vector<VImage> images(static_cast<std::size_t>(n_templates));
    for (int i = 0; i < n_templates; ++i) {
        VImage& image = images[static_cast<std::size_t>(i)];
        const Window& window = windows[static_cast<std::size_t>(i)];
        if (!image.Read(file))
            return refuse("the file ends inside the templates");
        // compute takes the template's size from its rectangle without looking again, so a smaller
        // image accepted here would make it read past the end of the pixels.
        if (image.inq_no_cols() != window.w || image.inq_no_rows() != window.h || image.inq_no_layers() != 1)
            return refuse("a template does not match its rectangle");
    }
    file.close();
    // The members change only from here on, after the last check, so that a refused file cannot
    // leave new rectangles beside old templates.
    feature_rects = std::move(rects);
    templates = std::move(images);
    no_features = static_cast<uint32_t>(n_rects);
    region_width = width;
    region_height = height;
    return true;
}

bool VRegionDescriptorCrossCorrUChar::load_from_image_templates(const VString& file_name)
{
    if (!file_exists(file_name)) {
        report_diagnostic("VRegionDescriptorCrossCorrUChar::load -- file does not exist\n");
        return false;
    }
    VRegionDescriptorCrossCorr source;
    // The radius is set before loading so that the source works with this descriptor's search
    // radius, not its own default.
    source.set_maximise_radius(maximise_radius);
    if (!source.load(file_name))
        return false;
    std::vector<VImage> crops;
    const std::vector<VRect>& rects = source.inq_feature_rects();
    const int cols = source.inq_region_width();
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const Window window = window_of(rects[i]);
        // The source keeps whole images, and its index gives the one that belongs to rectangle i,
        // so several rectangles can point to the same image.
        const VArray& image = source.inq_template_images()[source.inq_template_index()[i]];
        VArray crop(window.h, window.w);
        for (int j = 0; j < window.h; ++j)
            for (int c = 0; c < window.w; ++c)
                crop(j, c) = image((window.y0 + j) * cols + window.x0 + c);
        crops.emplace_back(crop);
    }
    // rects refers to a list owned by source and is therefore copied, while the local crops can be
    // moved.
    feature_rects = rects;
    templates = std::move(crops);
    no_features = static_cast<uint32_t>(rects.size());
    region_width = source.inq_region_width();
    region_height = source.inq_region_height();
    return true;
}

} // namespace OrvixVisionLib
