/*
 * Learns a dictionary of visual words by k-means on sampled descriptors, then labels the pixels of
 * an image with their nearest words. learn_dictionary and learn_dictionary_from_image gather
 * descriptors and both end in learn_dictionary_features, which sets the centres and, with
 * whitening, a mean and spread per component. load_dictionary_from_file restores the same arrays,
 * and nearest_words relies on them. Work on an image calls compute first, then reads descriptors,
 * then calls release_map. The configuration must be read before a dictionary is loaded, because
 * the file is checked against it.
 */
#include "Vision/OrvixVisionLib/Features/VWordsBase.h"

#include "Vision/OrvixVisionLib/Core/VRandom.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Features/VWordsDenseSift.h"
#include "Vision/OrvixVisionLib/Features/VWordsTexton.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace OrvixVisionLib {

VWordsBase::VWordsBase() = default;
VWordsBase::~VWordsBase() = default;

void VWordsBase::set_defaults(int no_clusters)
{
    m_max_kmean_iterations = 100;
    m_no_training_examples = 100000;
    m_no_kmean_attempts = 1;
    m_no_clusters = no_clusters;
}

const std::vector<VString>& VWordsBase::inq_valid_sub_types()
{
    // Each name here needs its own branch in new_instance; without one the type is reported as not
    // valid.
    static const std::vector<VString> names = {"VWordsDenseSift", "VWordsTexton"};
    return names;
}

std::shared_ptr<VWordsBase> VWordsBase::new_instance(const VString& sub_type)
{
    if (sub_type.is_in(inq_valid_sub_types())) {
        const VString lower = sub_type.inq_lower();
        if (lower == "vwordstexton")
            return std::make_shared<VWordsTexton>(100);
        if (lower == "vwordsdensesift")
            return std::make_shared<VWordsDenseSift>(100);
    }
    report_diagnostic("VObjDetBase:: new instance -- proposed type is not valid\n");
    return nullptr;
}

VXmlNode VWordsBase::write_config_to_xml() const
{
    VXmlDoc doc;
    // Holds the settings only; the learned centres go to a separate file through
    // write_params_to_xml.
    VXmlNode node(doc, inq_component_sub_type() + "_config");
    node.add_property("no_clusters", static_cast<int>(m_no_clusters));
    node.add_property("max_kmean_iterations", static_cast<int>(m_max_kmean_iterations));
    node.add_property("no_training_examples", static_cast<int>(m_no_training_examples));
    node.add_property("whitening", m_whitening);
    node.add_property("no_kmean_attempts", static_cast<int>(m_no_kmean_attempts));
    return node;
}

namespace {

void read_count(const VXmlNode& node, const char* key, int32_t& field, int low, int high)
{
    // Starts from the current value, and the field changes only after the range check, so a
    // missing or refused key keeps the old setting.
    int value = field;
    if (!node.inq_prop_val(key, value))
        return;
    if (value < low || value > high) {
        report_diagnostic("VWordsBase::read_config_from_xml -- %s of %d refused (allowed %d to %d); %d kept\n", key, value,
                          low, high, field);
        return;
    }
    field = value;
}

} // namespace

bool VWordsBase::read_config_from_xml(const VXmlNode& node)
{
    read_count(node, "no_clusters", m_no_clusters, 1, max_clusters);
    read_count(node, "max_kmean_iterations", m_max_kmean_iterations, 0, 1000000);
    read_count(node, "no_training_examples", m_no_training_examples, 0, max_training_examples);
    node.inq_prop_val("whitening", m_whitening);
    read_count(node, "no_kmean_attempts", m_no_kmean_attempts, 1, 10000);
    return true;
}

VString VWordsBase::inq_dictionary_file_name(const VString& xml_file_name) const
{
    // The sub type is part of the name, so different types saved beside one XML file get different
    // dictionary names.
    return side_file_name(xml_file_name, "_dict_" + inq_component_sub_type() + ".bin");
}

VXmlNode VWordsBase::write_params_to_xml(const VString& xml_file_name) const
{
    VXmlDoc doc;
    VXmlNode node(doc, inq_component_sub_type() + "_params");
    // An untrained object writes a node without dictionary_file, which read_params_from_xml later
    // reports and refuses.
    if (!inq_is_trained())
        return node;
    const VString dictionary = inq_dictionary_file_name(xml_file_name);
    node.add_property("dictionary_file", dictionary);
    save_dictionary_to_file(dictionary);
    return node;
}

bool VWordsBase::read_params_from_xml(const VXmlNode& node)
{
    VString dictionary;
    if (!node.inq_prop_val("dictionary_file", dictionary) || dictionary.is_empty()) {
        report_diagnostic("VWordsBase::read_params_from_xml -- no dictionary file is named\n");
        return false;
    }
    return load_dictionary_from_file(dictionary);
}

bool VWordsBase::save_dictionary_to_file(const VString& path) const
{
    // One array holds everything: a column per centre, then the mean and the spread when whitening
    // is on. With 100 clusters the file then has 102 columns instead of 100.
    VArray record = m_kmeans.inq_cluster_centers();
    if (m_whitening && !m_whitening_mean.is_empty() && !m_whitening_std.is_empty()) {
        record.concat_right(m_whitening_mean);
        record.concat_right(m_whitening_std);
    }
    VFile file(path, VFile::binary_write);
    const bool ok = record.Write(file);
    file.close();
    return ok;
}

bool VWordsBase::load_dictionary_from_file(const VString& path)
{
    VFile file(path, VFile::binary_read);
    VArray record;
    const bool read = record.Read(file);
    file.close();
    // All checks come before the first assignment, so a refused file leaves the dictionary in use
    // as it was.
    if (!read) {
        report_diagnostic("VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- %s is not an array file\n",
                          path.c_str());
        return false;
    }
    const int columns = record.inq_no_cols();
    const int expected = m_whitening ? m_no_clusters + 2 : m_no_clusters;
    if (columns != expected || record.inq_no_elements() != columns * record.inq_no_rows()) {
        report_diagnostic("VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- number of clusters in file "
                          "different from expected\n");
        return false;
    }
    if (record.inq_no_rows() != m_descriptor_length) {
        report_diagnostic("VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- number of dimensions in "
                          "file different from expected\n");
        return false;
    }
    // A single NaN in a centre would spoil every distance to it, since comparisons with NaN are
    // false.
    for (int i = 0; i < record.inq_no_elements(); ++i)
        if (!std::isfinite(record(i))) {
            report_diagnostic("VWordsBase::load_dictionary_from_file -- Failed to load BoW file -- the file holds values "
                              "that are not numbers\n");
            return false;
        }
    if (m_whitening) {
        // Both ends are included: of 102 columns, 0 to 99 are centres, 100 is the mean and 101 the
        // spread.
        m_kmeans.set_cluster_centers(record.inq_cols(0, columns - 3));
        m_whitening_mean = record.inq_col(columns - 2);
        m_whitening_std = record.inq_col(columns - 1);
    } else {
        m_kmeans.set_cluster_centers(record);
    }
    return true;
}

bool VWordsBase::inq_is_trained() const
{
    const VArray& centres = m_kmeans.cluster_centers;
    if (centres.is_empty())
        return false;
    // A differing count is reported but does not change the answer.
    if (centres.inq_no_cols() != m_no_clusters)
        report_diagnostic("VWordsBase::inq_is_trained -- number of kmeans clusters smaller than m_no_clusters\n");
    // With whitening on, centres alone are not enough: they lie in the scaled space, and
    // descriptors need the mean and spread to get there.
    if (!m_whitening)
        return true;
    return !m_whitening_mean.is_empty() && !m_whitening_std.is_empty();
}

bool VWordsBase::learn_dictionary_features(const VArrayBase& features)
{
    if (features.is_empty()) {
        report_diagnostic("VWordsBase::learn_dictionary_features -- no features to learn dictionary from\n");
        return false;
    }
    // Rows are descriptor components and columns are samples, so whitening gives each component
    // its own mean and spread.
    VArray x(features);
    VArray mean, deviation;
    if (m_whitening) {
        const int rows = x.inq_no_rows(), n = x.inq_no_cols();
        mean = VArray(rows, 1);
        deviation = VArray(rows, 1);
        for (int r = 0; r < rows; ++r) {
            const double* row = x.inq_row_ptr(r);
            double sum = 0.0;
            for (int c = 0; c < n; ++c)
                sum += row[c];
            const double m = sum / n;
            double squares = 0.0;
            for (int c = 0; c < n; ++c)
                squares += (row[c] - m) * (row[c] - m);
            // The squares are divided by n, not n - 1: a row of 1 and 3 has mean 2 and spread 1
            // and becomes -1 and 1.
            const double s = std::sqrt(squares / n);
            mean(r) = m;
            // A component without spread is left unscaled.
            deviation(r) = s > 0.0 && std::isfinite(s) ? s : 1.0;
        }
        for (int r = 0; r < rows; ++r) {
            double* row = x.inq_row_ptr(r);
            for (int c = 0; c < n; ++c)
                row[c] = (row[c] - mean(r)) / deviation(r);
        }
    }
    report_message("Started k-means clustering\n");
    // Clusters in a local object, so a failed run leaves the present dictionary untouched.
    VDimRedKMeans kmeans;
    kmeans.no_clusters = m_no_clusters;
    kmeans.max_iterations = m_max_kmean_iterations;
    kmeans.train_best_of(x, m_no_kmean_attempts);
    // A run that could not start leaves no centres: that is no dictionary.
    if (kmeans.cluster_centers.inq_no_cols() != m_no_clusters) {
        report_diagnostic("VWordsBase::learn_dictionary_features -- k-means found no %d centres in %d features\n",
                          m_no_clusters, x.inq_no_cols());
        return false;
    }
    // The three parts change together. Without whitening mean and deviation are empty, which also
    // clears those of an earlier dictionary.
    m_kmeans = kmeans;
    m_whitening_mean = mean;
    m_whitening_std = deviation;
    return true;
}

namespace {

// count distinct positions of 0 ... n - 1 in random order (all of them, in
// order, when count is not below n), drawn from the calling thread's generator.
std::vector<int> random_positions(int n, int count)
{
    std::vector<int> positions(static_cast<std::size_t>(n));
    std::iota(positions.begin(), positions.end(), 0);
    if (count >= n)
        return positions;
    // A shuffle stopped after count steps: step i swaps into place i an entry drawn from i to n -
    // 1, so places already filled are not touched again and no position comes twice.
    for (int i = 0; i < count; ++i)
        std::swap(positions[static_cast<std::size_t>(i)], positions[static_cast<std::size_t>(random_int(i, n - 1))]);
    positions.resize(static_cast<std::size_t>(count));
    return positions;
}

} // namespace

bool VWordsBase::learn_dictionary(std::vector<VString> image_files)
{
    const int n = static_cast<int>(image_files.size());
    if (n == 0) {
        report_diagnostic("VWordsBase::learn_dictionary -- number of files is zero.\nNo dictionary learned\n");
        return false;
    }
    // At most 100 files are used, picked at random when there are more.
    std::vector<int> chosen = random_positions(n, 100);
    if (n <= 100)
        std::iota(chosen.begin(), chosen.end(), 0);
    const int s = static_cast<int>(chosen.size());
    const int capacity = m_no_training_examples;
    // Shared out evenly and rounded down: 100000 examples over 100 images give 1000 each, while 50
    // over 100 give 0, so nothing is sampled and learning is refused at the end.
    const int per_image = capacity / s;
    report_message("Dictionary learning - feature extraction: %s\n", inq_component_sub_type().c_str());
    const int d = m_descriptor_length;
    std::vector<double> columns;
    int taken = 0;
    for (int index : chosen) {
        const VString& path = image_files[static_cast<std::size_t>(index)];
        const VArray image(path);
        if (image.is_empty()) {
            report_diagnostic("VWordsBase::learn_dictionary -- Image %s not found.\n", path.c_str());
            continue;
        }
        // Tested after loading, so that missing files are reported even when no more samples are
        // wanted.
        if (per_image == 0 || taken >= capacity)
            continue;
        if (!compute(image)) {
            report_diagnostic("VWordsBase::learn_dictionary -- no descriptors for image %s\n", path.c_str());
            continue;
        }
        const int cols = image.inq_no_cols();
        // A position counts pixels row by row: with 640 columns, 1283 is x = 1283 % 640 = 3 and y
        // = 1283 / 640 = 2.
        const std::vector<int> positions = random_positions(cols * image.inq_no_rows(), per_image);
        for (int p : positions) {
            if (taken >= capacity)
                break;
            const VArray descriptor = inq_descriptor(p % cols, p / cols);
            // Pixels without a full descriptor, such as those too near an edge for some features,
            // are passed over, so an image may give fewer than per_image samples.
            if (descriptor.inq_no_elements() != d)
                continue;
            columns.insert(columns.end(), descriptor.inq_data_ptr(), descriptor.inq_data_ptr() + d);
            ++taken;
        }
        // The sampled values are already in columns, so the image's map can go before the next one
        // is built.
        release_map();
    }
    // The descriptors were gathered one after another: the transpose of the
    // d x taken feature matrix.
    VArray features;
    if (taken > 0)
        features = VArray(taken, d, columns.data()).inq_transpose();
    return learn_dictionary_features(features);
}

bool VWordsBase::learn_dictionary_from_image(const VArray& image)
{
    const int count = m_no_training_examples / 10;
    if (!compute(image)) {
        report_diagnostic("VWordsBase::learn_dictionary_from_image -- no descriptors for the image\n");
        return false;
    }
    const int cols = image.inq_no_cols();
    const std::vector<int> positions = random_positions(cols * image.inq_no_rows(), count);
    VArray features = VArray::zeros_array(m_descriptor_length, count, 1);
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const VArray descriptor = inq_descriptor(positions[i] % cols, positions[i] / cols);
        if (descriptor.inq_no_elements() == m_descriptor_length)
            features.set_col_data(descriptor.inq_data_ptr(), static_cast<int>(i));
    }
    release_map();
    return learn_dictionary_features(features);
}

VArray VWordsBase::nearest_words(VArray descriptors) const
{
    // Repeats the scaling used in learning, since raw descriptors cannot be compared with whitened
    // centres. Without whitening the values go to the search as they are.
    if (m_whitening && !m_whitening_mean.is_empty() && !m_whitening_std.is_empty()) {
        const int rows = descriptors.inq_no_rows(), n = descriptors.inq_no_cols();
        for (int r = 0; r < rows && r < m_whitening_mean.inq_no_elements(); ++r) {
            const double m = m_whitening_mean(r);
            // A stored spread of 0 leaves the component unscaled.
            const double s = m_whitening_std(r) != 0.0 ? m_whitening_std(r) : 1.0;
            double* row = descriptors.inq_row_ptr(r);
            for (int c = 0; c < n; ++c)
                row[c] = (row[c] - m) / s;
        }
    }
    return m_kmeans.inq_cluster_indices_accelerated(descriptors);
}

VArray VWordsBase::feature_map(const VArrayBase& image_in)
{
    if (m_kmeans.cluster_centers.is_empty()) {
        report_diagnostic("VDimRedKMeans::inq_cluster_center -- index is out of range\n");
        report_diagnostic("VWordsBase::feature_map : Bag of words representation should be trained before used.\n");
        return VArray();
    }
    const VArray image(image_in);
    if (!compute(image)) {
        report_diagnostic("VWordsBase::feature_map -- the feature map refuses the image\n");
        return VArray();
    }
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols(), d = m_descriptor_length;
    VArray map = VArray::zeros_array(rows, cols, 1);
    // May be null or of another shape, in which case each band is filled pixel by pixel below.
    const VArray* all = inq_all_descriptors();
    // Rows in bands of about 64k pixels: the nearest-centre search runs over a
    // band at once.
    const int band = std::max(1, 65536 / std::max(1, cols));
    // With 640 columns a band is 65536 / 640 = 102 rows; an image wider than 65536 still gets one
    // row a band, so the loop moves on.
    for (int y0 = 0; y0 < rows; y0 += band) {
        const int y1 = std::min(rows, y0 + band);
        const int n = (y1 - y0) * cols;
        VArray r;
        if (all && all->inq_no_rows() == d && all->inq_no_cols() == rows * cols) {
            // Column x + y * cols belongs to pixel (x, y), so whole rows are one unbroken range of
            // columns, the last one included.
            r = all->inq_cols(y0 * cols, y1 * cols - 1);
        } else {
            r = VArray(d, n);
            for (int y = y0; y < y1; ++y)
                for (int x = 0; x < cols; ++x) {
                    const VArray descriptor = inq_descriptor(x, y);
                    if (descriptor.inq_no_elements() == d)
                        r.set_col_data(descriptor.inq_data_ptr(), (y - y0) * cols + x);
                }
        }
        const VArray words = nearest_words(std::move(r));
        // Words come back in pixel order, so a band is one block that starts y0 full rows into the
        // map.
        std::copy(words.inq_data_ptr(), words.inq_data_ptr() + n, map.inq_data_ptr() + static_cast<std::size_t>(y0) * cols);
    }
    // Comes after the last band, because the descriptors are read from what is released here.
    release_map();
    return map;
}

VArray VWordsBase::feature_map_sampled(const VArray& image, int step)
{
    if (m_kmeans.cluster_centers.is_empty()) {
        report_diagnostic("VDimRedKMeans::inq_cluster_center -- index is out of range\n");
        report_diagnostic("VWordsBase::feature_map : Bag of words representation should be trained before used.\n");
        return VArray();
    }
    // A step of 0 would keep the loops below from ending.
    if (step < 1) {
        report_diagnostic("VWordsBase::feature_map_sampled -- the step must be at least 1\n");
        return VArray();
    }
    if (!compute(image))
        return VArray();
    const int rows = image.inq_no_rows(), cols = image.inq_no_cols();
    // The map keeps the full size: with a step of 4 and 10 columns only x = 0, 4 and 8 are filled,
    // and the other pixels stay 0.
    VArray map = VArray::zeros_array(rows, cols, 1);
    for (int y = 0; y < rows; y += step)
        for (int x = 0; x < cols; x += step) {
            const VArray descriptor = inq_descriptor(x, y);
            if (descriptor.inq_no_elements() == m_descriptor_length)
                map(y, x) = nearest_words(descriptor)(0);
        }
    release_map();
    return map;
}

} // namespace OrvixVisionLib
