/*
 * Turns the XML configuration into typed option records and lists of tree names. Every reading
 * function parses the file into a property tree of its own; for the option records an OptionReader
 * then looks up dotted keys and converts their text independently of the locale. An optional key
 * falls back to its default without a message, while a required key that is absent or malformed
 * throws, which read_options turns into -1 and a line on the error stream. Values read before such
 * a failure stay in the record.
 */
#include "SkinHairFinder/Segmenter/SegmenterOptions.h"

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>

#include <charconv>
#include <cmath>
#include <fstream>
#include <iostream>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace pt = boost::property_tree;

namespace {

// A required key that is absent or whose text does not convert.
struct MissingParameter : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// A fixed set of characters, because std::isspace depends on the C locale and is undefined for
// negative char values.
bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The number text without surrounding white space and without one leading '+'.
std::string_view number_text(const std::string& text)
{
    // The result is a view into text, so it must not outlive that string. For example " +12\n"
    // gives "12", and a text of white space alone gives an empty view.
    std::string_view s(text);
    while (!s.empty() && is_space(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && is_space(s.back()))
        s.remove_suffix(1);
    // std::from_chars accepts no leading '+', so one is dropped here. "+-5" keeps its plus and
    // therefore fails to convert, as does a lone "+".
    if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+')
        s.remove_prefix(1);
    return s;
}

// Locale-independent conversion of a whole element text; false when it does not convert.
template <class T>
bool convert(const std::string& text, T& value)
{
    const std::string_view s = number_text(text);
    if (s.empty())
        return false;
    // Parsing goes into a local, so value keeps its old content on failure. The fallback handling
    // of optional rests on this.
    T v{};
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // The whole text must be consumed: "12px" stops at the p and is refused, and so is "3.5" when
    // T is int. A number outside the range of T is reported through ec.
    if (ec != std::errc() || end != s.data() + s.size())
        return false;
    // std::from_chars also reads "inf" and "nan" for floating types; they are refused so that
    // every option read is a finite number.
    if constexpr (std::is_floating_point_v<T>)
        if (!std::isfinite(v))
            return false;
    value = v;
    return true;
}

// A flag is written as an integer: "0" is false and another integer such as "1" or "-2" is true.
// Words such as "true" do not convert and leave value alone.
bool convert_flag(const std::string& text, bool& value)
{
    int v = 0;
    if (!convert(text, v))
        return false;
    value = v != 0;
    return true;
}

class OptionReader
{
public:
    explicit OptionReader(const pt::ptree& tree) : tree_(tree) {}

    // T is deduced from both field and fallback, so the two must have exactly the same type: 0.1f
    // for a float option, 120.0 for a double one.
    template <class T>
    void optional(const std::string& key, T& field, T fallback) const
    {
        // Set first, so an absent key, an empty element and a text that does not convert all end
        // with the fallback, and none of them is reported.
        field = fallback;
        const auto node = tree_.get_child_optional(pt::ptree::path_type(key, '.'));
        if (!node)
            return;
        const std::string& text = node->data();
        if constexpr (std::is_same_v<T, bool>) {
            convert_flag(text, field);
        } else {
            T v{};
            if (convert(text, v))
                field = v;
        }
    }

    // A float option written as a double (the value is the double rounded to float).
    void optional_via_double(const std::string& key, float& field, float fallback) const
    {
        double v = fallback;
        // The cast lets T be deduced as double from both arguments. The text is thus parsed with
        // double range and precision before the narrowing below.
        optional(key, v, static_cast<double>(fallback));
        field = static_cast<float>(v);
    }

    // The reference points into the property tree and is valid only while that tree lives; callers
    // that need the text longer copy it.
    const std::string& text(const std::string& key) const
    {
        const auto node = tree_.get_child_optional(pt::ptree::path_type(key, '.'));
        if (!node)
            throw MissingParameter("No such node (" + key + ")");
        return node->data();
    }

    template <class T>
    void required(const std::string& key, T& field) const
    {
        // An absent key throws inside text, before any conversion. On either failure field keeps
        // the value it had.
        const std::string& t = text(key);
        bool ok;
        if constexpr (std::is_same_v<T, bool>)
            ok = convert_flag(t, field);
        else
            ok = convert(t, field);
        if (!ok)
            throw MissingParameter("conversion of data to type failed (" + key + ")");
    }

private:
    // Held by reference, so a reader must not outlive its tree. read_options keeps to this by
    // passing a temporary reader to the body while its tree is in scope.
    const pt::ptree& tree_;
};

// A file that cannot be opened and one that is not well-formed XML both arrive here as
// xml_parser_error, so they share one message, with e.what() telling them apart.
bool read_xml_file(const std::string& path, pt::ptree& tree)
{
    try {
        pt::read_xml(path, tree);
        return true;
    } catch (const pt::xml_parser_error& e) {
        std::cerr << "Incorrect path to configuration file! " << e.what() << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "Incorrect path to configuration file! " << e.what() << std::endl;
    }
    return false;
}

// Runs one reader body; a missing or malformed required value ends the read with -1.
template <class Body>
int read_options(const std::string& path, Body&& body)
{
    pt::ptree tree;
    if (!read_xml_file(path, tree))
        return -1;
    try {
        // The body reports failure only by throwing. Exceptions other than the two types caught
        // below, such as std::bad_alloc, pass on to the caller.
        body(OptionReader(tree));
        return 0;
    } catch (const MissingParameter& e) {
        std::cerr << "Undefined configuration parameter!" << e.what() << std::endl;
    } catch (const pt::ptree_error& e) {
        std::cerr << "Undefined configuration parameter!" << e.what() << std::endl;
    }
    return -1;
}

// The folder part without its final slash: "conf/a.xml" gives "conf", "a.xml" gives "." and
// "/a.xml" gives "/".
std::string folder_of(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

// One pair per line; a number that is missing or does not parse counts as 0.
void read_neighbourhood_file(const std::string& path, std::vector<std::pair<int, int>>& pairs)
{
    std::ifstream in(path);
    // A file that cannot be opened leaves pairs as it was and raises no error. Otherwise the pairs
    // are appended to those already in the list.
    if (!in)
        return;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        // The classic locale keeps digit grouping of a global locale from changing how the numbers
        // are read.
        fields.imbue(std::locale::classic());
        int a = 0;
        int b = 0;
        // The reset matters for overflow, where the stream stores the limit of int before failing.
        // A failed first read also makes the second fail, so "x 5" gives (0, 0), while "3" gives
        // (3, 0) and an empty line gives (0, 0).
        if (!(fields >> a))
            a = 0;
        if (!(fields >> b))
            b = 0;
        pairs.emplace_back(a, b);
    }
}

} // namespace

std::string join_data_path(const std::string& folder, const std::string& name)
{
    std::string bare = name;
    // The prefix is dropped once only: "data/skin.xml" becomes "skin.xml", but
    // "data/data/skin.xml" still holds a slash and is refused below.
    if (bare.size() >= 5 && bare.compare(0, 5, "data/") == 0)
        bare.erase(0, 5);
    // An embedded null character is refused because C file functions end the name there and would
    // open a different file from the one checked.
    if (bare.empty() || bare == "." || bare == ".." || bare.find('/') != std::string::npos
        || bare.find('\0') != std::string::npos)
        return std::string();
    return folder + "/" + bare;
}

int read_feature_options(const std::string& path, FeatureOptions& o)
{
    // Kept outside the record because the name is needed only after the read, to locate the file.
    // The key must be present even when include_spectro is off.
    std::string neighbourhood_name;
    const int result = read_options(path, [&](const OptionReader& r) {
        r.optional("features.normalization_eyes_dist", o.normalization_eyes_dist, -1.0);
        r.optional("features.include_color_rgb", o.include_color_rgb, true);
        r.optional("features.include_color_hsv", o.include_color_hsv, true);
        r.optional("features.include_color_lab", o.include_color_lab, true);
        r.optional("features.include_dist", o.include_dist, true);
        r.optional("features.include_spectro", o.include_spectro, true);
        r.optional("features.include_lbp", o.include_lbp, true);
        r.optional("features.include_multiorient", o.include_multiorient, true);
        // From here required keys are mixed with optional ones. The first required key that fails
        // ends the body, so the fields after it keep their earlier values.
        r.required("features.include_orientation", o.include_orientation);
        r.required("features.spectro_h_win_len", o.spectro_h_win_len);
        r.required("features.spectro_v_win_len", o.spectro_v_win_len);
        r.required("features.spectro_h_freq_hi", o.spectro_h_freq_hi);
        r.required("features.spectro_h_freq_lo", o.spectro_h_freq_lo);
        r.required("features.spectro_v_freq_hi", o.spectro_v_freq_hi);
        r.required("features.spectro_v_freq_lo", o.spectro_v_freq_lo);
        neighbourhood_name = r.text("features.spectro_neighbourhood_file_path");
        r.required("features.orient_gauss_radius", o.orient_gauss_radius);
        r.required("features.lbp_mapping_type", o.lbp_mapping_type);
        r.required("features.lbp_sample_num", o.lbp_sample_num);
        r.required("features.lbp_sign_threshold", o.lbp_sign_threshold);
        r.required("features.lbp_radius", o.lbp_radius);
        r.required("features.lbp_multiscale_rad0", o.lbp_multiscale_rad0);
        r.required("features.lbp_multiscale_rad_mult", o.lbp_multiscale_rad_mult);
        r.required("features.lbp_multiscale_rad_num", o.lbp_multiscale_rad_num);
        r.required("features.local_hist_radius", o.local_hist_radius);
        r.required("features.local_hist_radius_skin", o.local_hist_radius_skin);
        r.required("features.var_num_bins", o.var_num_bins);
        r.optional("features.var_max_val", o.var_max_val, 120.0);
        r.required("features.lbp_features_type", o.lbp_features_type);
        r.optional("features.lbp_neighb_rect", o.lbp_neighb_rect, false);
        r.required("features.multiorient_first_blur_rad", o.multiorient_first_blur_rad);
        r.required("features.multiorient_first_step", o.multiorient_first_step);
        r.required("features.multiorient_num_levels", o.multiorient_num_levels);
        r.required("features.multiorient_level_blur_rad", o.multiorient_level_blur_rad);
        r.required("features.multiorient_window_rad", o.multiorient_window_rad);
        r.optional("features.multiorient_region_level_bins", o.multiorient_region_level_bins, 16);
        r.optional("features.color_square_bins", o.color_square_bins, 10);
        r.optional("features.spx_cluster_count", o.spx_cluster_count, 3000);
        r.optional("features.spx_compactness", o.spx_compactness, 0.1f);
        r.optional("features.spx_iters", o.spx_iters, 5);
        r.optional_via_double("features.postprocess_hair_thr", o.postprocess_hair_thr, 128.0f);
        r.optional_via_double("features.postprocess_skin_thr", o.postprocess_skin_thr, 128.0f);
        r.optional("features.postprocess_median_radius", o.postprocess_median_radius, 5);
        r.optional("features.postprocess_close_ksize", o.postprocess_close_ksize, 7);
        r.optional("features.postprocess_hair_close_iters", o.postprocess_hair_close_iters, 4);
        r.optional("features.postprocess_skin_close_iters", o.postprocess_skin_close_iters, 2);
        r.optional("features.min_region_area", o.min_region_area, 200.0f);
        r.optional("features.max_region_color_dist", o.max_region_color_dist, 0.2f);
        r.optional("features.max_region_lbp_dist", o.max_region_lbp_dist, 0.2f);
        r.optional("features.joint_num_iters", o.joint_num_iters, 2);
    });
    if (result != 0)
        return result;
    // Tested after the whole read, since the flag and the file name come from different keys.
    if (o.include_spectro) {
        // The neighbourhood file lies beside the configuration; only a bare name is taken.
        const std::string file = join_data_path(folder_of(path), neighbourhood_name);
        if (file.empty()) {
            std::cerr << "Undefined configuration parameter!"
                      << "not a bare file name (features.spectro_neighbourhood_file_path)" << std::endl;
            return -1;
        }
        read_neighbourhood_file(file, o.spectro_neighbourhood);
    }
    return 0;
}

int read_crf_options(const std::string& path, CrfOptions& o)
{
    return read_options(path, [&](const OptionReader& r) {
        r.optional("crf.features_mode", o.features_mode, 2);
        // A caller may pass a record whose vector has another length; the three element references
        // below need indices 0 to 2 to exist.
        o.class_skip.resize(3);
        r.optional("crf.bg_skip", o.class_skip[0], 0.0f);
        r.optional("crf.skin_skip", o.class_skip[1], 0.0f);
        r.optional("crf.hair_skip", o.class_skip[2], 0.0f);
        r.optional("crf.max_samples_per_class", o.max_samples_per_class, 1000);
        // Only the presence of the key is checked here. An empty text is accepted, and
        // SkinHairFinderImp::init refuses it later through join_data_path.
        o.model_file = r.text("crf.model_file");
        r.optional("crf.do_features_whitening", o.do_features_whitening, true);
        r.optional("crf.inverse_class_weights", o.inverse_class_weights, true);
        r.optional("crf.cv_weighted_error", o.cv_weighted_error, true);
    });
}

int read_tree_options(const std::string& path, TreeOptions& o)
{
    return read_options(path, [&](const OptionReader& r) {
        r.optional("tree.fg_skip", o.fg_skip, 0.0);
        r.optional("tree.bg_skip", o.bg_skip, 0.0);
        r.required("tree.max_depth", o.max_depth);
        r.required("tree.min_sample_count", o.min_sample_count);
        r.required("tree.cv_folds", o.cv_folds);
        r.required("tree.is_regress", o.is_regress);
    });
}

int read_tree_model_lists(const std::string& path, const std::string& section,
                          std::vector<std::string>& skin_names, std::vector<std::string>& hair_names)
{
    // Names are gathered in local lists and appended only once both elements have been found, so a
    // failure changes neither output.
    std::vector<std::string> skin;
    std::vector<std::string> hair;
    pt::ptree tree;
    if (!read_xml_file(path, tree))
        return -1;
    const auto collect = [&](const std::string& key, std::vector<std::string>& names) {
        // The section and key form one path: section "tree_models" with key "skin" looks up
        // "tree_models.skin".
        const auto node = tree.get_child_optional(pt::ptree::path_type(section + "." + key, '.'));
        if (!node) {
            std::cerr << "Undefined configuration parameter!"
                      << "No such node (" << section << "." << key << ")" << std::endl;
            return false;
        }
        // Only direct children called tree count, so comments and attributes are passed over. The
        // text is taken untrimmed, and an element without such children gives an empty list and
        // still succeeds.
        for (const auto& child : *node)
            if (child.first == "tree")
                names.push_back(child.second.data());
        return true;
    };
    if (!collect("skin", skin) || !collect("hair", hair))
        return -1;
    skin_names.insert(skin_names.end(), skin.begin(), skin.end());
    hair_names.insert(hair_names.end(), hair.begin(), hair.end());
    return 0;
}
