#include "Vision/OrvixVisionLib/Segmentation/VConnectedComponents.h"

#include "Vision/OrvixVisionLib/Arrays/VArrayInt.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"

#include <utility>
#include <vector>

namespace OrvixVisionLib {

void VConnectedComponents::compute_ccs_no_bounds(const VImage& image, bool four_connected, VArrayInt& labels)
{
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    labels = VArrayInt(rows, cols);
    if (image.inq_no_layers() > 1) {
        report_diagnostic("VConnectedComponents::compute_ccs_no_bounds -- the array should have no more than one layer.\n");
        return;
    }
    no_components = 0;
    component_sizes.assign(1, 0);
    static const int four[4][2] = {{0, -1}, {0, 1}, {-1, 0}, {1, 0}};
    static const int eight[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
    const int (*offsets)[2] = four_connected ? four : eight;
    const int no_offsets = four_connected ? 4 : 8;
    std::vector<std::pair<int, int>> stack;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            if (image.inq(r, c) == 0) {
                ++component_sizes[0];
                continue;
            }
            if (labels.inq(r, c) != 0)
                continue;
            const int k = ++no_components;
            component_sizes.push_back(0);
            stack.assign(1, {r, c});
            while (!stack.empty()) {
                const auto [pr, pc] = stack.back();
                stack.pop_back();
                int* label = labels.inq_ptr(pr, pc);
                if (*label != 0)
                    continue;
                *label = k;
                ++component_sizes[static_cast<std::size_t>(k)];
                for (int i = 0; i < no_offsets; ++i) {
                    const int nr = pr + offsets[i][0], nc = pc + offsets[i][1];
                    if (nr >= 0 && nr < rows && nc >= 0 && nc < cols && image.inq(nr, nc) != 0 &&
                        labels.inq(nr, nc) == 0)
                        stack.emplace_back(nr, nc);
                }
            }
        }
}

void VConnectedComponents::build_blobs(const VArrayInt& labels)
{
    blobs.clear();
    const int cols = labels.inq_no_cols();
    for (int k = 0; k <= no_components; ++k) {
        VBlob blob(cols);
        if (static_cast<std::size_t>(k) < component_sizes.size())
            blob.reserve(component_sizes[static_cast<std::size_t>(k)]);
        blobs.add_blob(blob);
    }
    const int n = labels.inq_no_elements();
    for (int i = 0; i < n; ++i) {
        const int label = *labels.inq_ptr(i);
        if (label >= 0 && label <= no_components)
            blobs[label].append_index(i);
    }
}

VBlobVec VConnectedComponents::compute_blobs(const VImage& image, bool four_connected)
{
    VArrayInt labels;
    compute_ccs_no_bounds(image, four_connected, labels);
    build_blobs(labels);
    return blobs;
}

VBlobVec compute_blobs(const VImage& image, bool four_connected)
{
    VConnectedComponents labeller;
    return labeller.compute_blobs(image, four_connected);
}

} // namespace OrvixVisionLib
