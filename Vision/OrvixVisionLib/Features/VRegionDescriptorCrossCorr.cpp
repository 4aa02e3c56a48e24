/*
 * Learns correlation templates by keeping the training images whole and drawing random rectangles
 * over them, then scores an image against the patch under each rectangle. feature_rects,
 * template_index and template_images belong together: entry i of the first two names the window
 * and the image of template i, so train and load replace all three and flip_x mirrors images and
 * rectangles alike. The XML node holds just the name of a binary side file, which save writes and
 * load reads in the same order. The search radius has to be set before load, which checks the
 * rectangles against it.
 */
#include "Vision/OrvixVisionLib/Features/VRegionDescriptorCrossCorr.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <set>

namespace OrvixVisionLib {

VRegionDescriptorCrossCorr::~VRegionDescriptorCrossCorr() = default;

VString VRegionDescriptorCrossCorr::side_file_of(const VString& xml_file_name)
{
    return side_file_name(xml_file_name, "_CC.bin");
}

VXmlNode VRegionDescriptorCrossCorr::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, "VRegionDescriptorCrossCorrParams");
    if (template_images.empty() || feature_rects.empty())
        return node;
    const VString side = side_file_of(xml_file_name);
    node.add_property("filename", side);
    save(side);
    return node;
}

bool VRegionDescriptorCrossCorr::read_params_from_xml(const VXmlNode& node)
{
    VString file_name;
    node.inq_prop_val("filename", file_name);
    // A successful load sets the region size from the stored images; a
    // refused one leaves the descriptor as it was.
    return load(file_name);
}

VArray VRegionDescriptorCrossCorr::compute(const VArray& image)
{
    // Past this check the input has the region's size, so the row length cols also holds for the
    // stored images indexed below.
    if (!input_fits(image, "VRegionDescriptorCrossCorr"))
        return VArray();
    const int cols = image.inq_no_cols(), rows = image.inq_no_rows();
    const int n = static_cast<int>(feature_rects.size());
    VArray result = VArray::zeros_array(n, 1, 1);
    std::vector<double> t;
    for (int i = 0; i < n; ++i) {
        const Window window = window_of(feature_rects[static_cast<std::size_t>(i)]);
        const VArray& source = template_images[template_index[static_cast<std::size_t>(i)]];
        // The patch is copied into one contiguous buffer, reused from template to template,
        // because best_score walks it row by row with a row length of window.w.
        t.resize(static_cast<std::size_t>(window.w) * window.h);
        // The template's sum and sum of squares do not depend on the shift, so they are gathered
        // once here and not again for each position searched.
        double st = 0.0, stt = 0.0;
        for (int j = 0; j < window.h; ++j)
            for (int c = 0; c < window.w; ++c) {
                const double v = source((window.y0 + j) * cols + window.x0 + c);
                t[static_cast<std::size_t>(j) * window.w + c] = v;
                st += v;
                stt += v * v;
            }
        result(i) = best_score(image.inq_data_ptr(), cols, rows, window, t.data(), st, stt);
    }
    return result;
}

bool VRegionDescriptorCrossCorr::train(const std::vector<VArray>& examples)
{
    if (examples.empty() || examples.front().is_empty()) {
        report_diagnostic("VRegionDescriptorCrossCorr::train -- no data supplied");
        return false;
    }
    const VArray& first = examples.front();
    if (first.inq_no_layers() != 1) {
        report_diagnostic("VRegionDescriptorCrossCorr::train -- the examples must have one layer\n");
        return false;
    }
    // One common size is needed because a rectangle is drawn without regard to which example it
    // will be cut from, and a single region size is kept for all of them.
    for (const VArray& example : examples)
        if (example.inq_no_cols() != first.inq_no_cols() || example.inq_no_rows() != first.inq_no_rows() ||
            example.inq_no_layers() != first.inq_no_layers()) {
            report_diagnostic("VRegionDescriptorCrossCorr::train -- the examples differ in size\n");
            return false;
        }
    // The height range overwrites the width range in the members themselves, so the configuration
    // written afterwards shows these widths. This happens even if draw_rects then refuses the
    // size.
    max_width = max_height;
    min_width = min_height;
    std::vector<uint32_t> indices;
    // draw_rects refuses before it touches feature_rects, and the indices go to a local vector. A
    // refused training therefore leaves the earlier rectangles, indices and images matching each
    // other.
    if (!draw_rects(first.inq_no_cols(), first.inq_no_rows(), static_cast<int>(examples.size()), min_width, max_width,
                    indices, "VRegionDescriptorCrossCorr::train"))
        return false;
    template_index = std::move(indices);
    template_images = examples;
    region_width = first.inq_no_cols();
    region_height = first.inq_no_rows();
    return true;
}

bool VRegionDescriptorCrossCorr::flip_x()
{
    if (template_images.empty()) {
        report_diagnostic("VRegionDescriptorCrossCorr::flip_x -- cannot be flipped as no images present\n");
        return flip_x_flag;
    }
    // Images that no rectangle references are left empty by load and have nothing to mirror.
    for (VArray& image : template_images)
        if (!image.is_empty())
            image.flip_x();
    // The rectangles are mirrored about the same region width as the images, so each one still
    // covers its own patch, now reversed.
    for (VRect& rect : feature_rects)
        rect.flip_x(region_width);
    return flip_x_flag;
}

std::shared_ptr<VRegionDescriptorBase> VRegionDescriptorCrossCorr::clone() const
{
    return std::make_shared<VRegionDescriptorCrossCorr>(*this);
}

namespace {

// The window of an image under a rectangle's window as a w x h array.
VArray crop(const VArray& image, int x0, int y0, int w, int h)
{
    // The source is read by its linear index, row by row: with 64 columns, x0 = 5 and y0 = 10, the
    // first value comes from element 10 * 64 + 5 = 645.
    VArray out(h, w);
    const int cols = image.inq_no_cols();
    for (int j = 0; j < h; ++j)
        for (int c = 0; c < w; ++c)
            out(j, c) = image((y0 + j) * cols + x0 + c);
    return out;
}

} // namespace

bool VRegionDescriptorCrossCorr::save(const VString& file_name) const
{
    if (template_images.empty() || feature_rects.empty()) {
        report_diagnostic("VRegionDescriptorCrossCorr::save -- there are no templates to save\n");
        return false;
    }
    // Stored images that no rectangle references may be empty after a load:
    // the header takes its sizes from the region.
    const VArray& first = template_images.front();
    const int layers = first.is_empty() ? 1 : first.inq_no_layers();
    VFile file(file_name, VFile::binary_write);
    // load expects exactly this order. The && chain stops at the first write that fails, and ok
    // then keeps the loop below from starting.
    bool ok = file.write(static_cast<int>(region_height)) && file.write(static_cast<int>(region_width)) &&
              file.write(layers) && file.write(static_cast<int>(template_images.size())) && file.write(feature_rects) &&
              file.write(template_index);
    // Just the pixels under the rectangles are stored, one record per rectangle, so a patch shared
    // by overlapping rectangles is written more than once.
    for (std::size_t i = 0; ok && i < feature_rects.size(); ++i) {
        const Window window = window_of(feature_rects[i]);
        ok = crop(template_images[template_index[i]], window.x0, window.y0, window.w, window.h).write_as_float(file);
    }
    file.close();
    return ok;
}

bool VRegionDescriptorCrossCorr::load(const VString& file_name)
{
    if (!file_exists(file_name)) {
        report_diagnostic("VRegionDescriptorCrossCorr::load -- file does not exist\n");
        return false;
    }
    VFile file(file_name, VFile::binary_read);
    auto refuse = [&](const char* what) {
        report_diagnostic("VRegionDescriptorCrossCorr::load -- %s in %s; nothing loaded\n", what, file_name.c_str());
        return false;
    };
    // Everything is read into locals and moved into the members after the last check, which is why
    // each refusal can simply return.
    int rows = 0, cols = 0, layers = 0, count = 0;
    if (!file.read(rows) || !file.read(cols) || !file.read(layers) || !file.read(count))
        return refuse("the file ends inside its header");
    if (rows < 1 || cols < 1 || rows > max_region_side || cols > max_region_side || layers != 1 || count < 1)
        return refuse("the header is not a region of templates");
    std::vector<VRect> rects;
    std::vector<uint32_t> indices;
    int n_rects = 0;
    // The counts are checked against the bytes present before anything is
    // allocated: a rectangle takes 40 bytes, an index 4.
    if (!file.read(n_rects) || n_rects < 0 || static_cast<long long>(n_rects) * 40 > file.inq_bytes_left())
        return refuse("the rectangle count is damaged");
    rects.reserve(static_cast<std::size_t>(n_rects));
    for (int i = 0; i < n_rects; ++i) {
        VRect rect;
        if (!file.read(rect))
            return refuse("the file ends inside the rectangles");
        rects.push_back(rect);
    }
    int n_indices = 0;
    // Each rectangle needs its own index, since the two vectors are read in step everywhere.
    if (!file.read(n_indices) || n_indices != n_rects || static_cast<long long>(n_indices) * 4 > file.inq_bytes_left())
        return refuse("the index count does not match the rectangles");
    indices.resize(static_cast<std::size_t>(n_indices));
    if (n_indices > 0 && !file.read(indices.data(), 4, n_indices))
        return refuse("the file ends inside the indices");
    std::set<uint32_t> used;
    std::vector<Window> windows;
    for (int i = 0; i < n_rects; ++i) {
        // The comparison is unsigned, so an index with its top bit set is refused as too large and
        // cannot pass as a negative number.
        if (indices[static_cast<std::size_t>(i)] >= static_cast<uint32_t>(count))
            return refuse("a template index lies outside the stored images");
        const VRect& rect = rects[static_cast<std::size_t>(i)];
        const Window window = window_of(rect);
        // The current maximise_radius counts here, not the one used in training: a file learned
        // with radius 2 can be refused once the radius is 5. Rotated rectangles are refused
        // because a Window has no angle.
        if (rect.angle != 0.0 || !window_fits(window, cols, rows, maximise_radius))
            return refuse("a rectangle lies outside the region less the search radius");
        windows.push_back(window);
        used.insert(indices[static_cast<std::size_t>(i)]);
    }
    // Images are counted once however many rectangles share them. At 64 x 128 = 8192 pixels each,
    // 4096 referenced images just reach the limit of 2^25 and 4097 are refused.
    if (static_cast<long long>(used.size()) * rows * cols > max_loaded_elements)
        return refuse("the stored images are too large");
    // Only the images a rectangle references are held: the others are never read.
    std::vector<VArray> images(static_cast<std::size_t>(count));
    // Referenced images start as zeros, and the crops are pasted into them below. Pixels outside
    // their rectangles stay 0, which compute does not notice because it reads stored images under
    // the rectangles alone.
    for (uint32_t index : used)
        images[index] = VArray::zeros_array(rows, cols, 1);
    for (int i = 0; i < n_rects; ++i) {
        VArray record;
        if (!record.read_as_float(file))
            return refuse("the file ends inside the templates");
        const Window& window = windows[static_cast<std::size_t>(i)];
        // The paste below trusts the window for its loop bounds, so the record must have exactly
        // that shape.
        if (record.inq_no_cols() != window.w || record.inq_no_rows() != window.h || record.inq_no_layers() != 1 ||
            record.inq_no_elements() != window.w * window.h)
            return refuse("a template does not match its rectangle");
        VArray& image = images[indices[static_cast<std::size_t>(i)]];
        for (int j = 0; j < window.h; ++j)
            for (int c = 0; c < window.w; ++c)
                image((window.y0 + j) * cols + window.x0 + c) = record(j * window.w + c);
    }
    file.close();
    // Nothing below can refuse the file any more. no_features follows the rectangle count so that
    // inq_descriptor_length agrees with the column compute returns.
    feature_rects = std::move(rects);
    template_index = std::move(indices);
    template_images = std::move(images);
    no_features = static_cast<uint32_t>(n_rects);
    region_width = cols;
    region_height = rows;
    return true;
}

} // namespace OrvixVisionLib
