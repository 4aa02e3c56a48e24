/*
 * Builds the input files of the segmenter tests: a scratch folder, binary tree records and the XML
 * text of a configuration. A test joins the section strings, passes them through configuration()
 * and writes the result into the folder, as it does with bytes gathered by append_node.
 */
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace SegmenterTest {

// A private temporary folder removed with everything in it when the test ends.
class TempDir
{
public:
    TempDir()
    {
        // mkdtemp replaces the six X characters in place and creates the folder. On failure path_
        // stays empty, so check valid() before using file(), which would otherwise give a path in
        // the root folder.
        std::string pattern = (std::filesystem::temp_directory_path() / "segmenter-XXXXXX").string();
        if (mkdtemp(pattern.data()))
            path_ = pattern;
    }
    ~TempDir()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    bool valid() const { return !path_.empty(); }
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

inline void write_text(const std::string& path, const std::string& text)
{
    // Binary mode writes the bytes unchanged, so the same function serves for text and for tree
    // records containing zero bytes.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

// One tree-file record written out byte by byte: little-endian int16 then float32.
inline void append_node(std::string& bytes, int16_t feature, float value)
{
    // The float's bits are copied and shifted out, so the record is the same on any host and has
    // no padding. Feature -1 with value 1.0 becomes the six bytes FF FF 00 00 80 3F.
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const auto f = static_cast<uint16_t>(feature);
    bytes += char(f & 0xFF);
    bytes += char(f >> 8);
    for (int i = 0; i < 4; ++i)
        bytes += char((bits >> (8 * i)) & 0xFF);
}

// The features section with every required key, with optional overrides appended inside.
inline std::string feature_section(const std::string& extra = std::string())
{
    // The extra text follows the standard keys, so a key repeated there appears twice, the default
    // first.
    return "<features>"
           "<include_orientation>0</include_orientation>"
           "<spectro_h_win_len>8</spectro_h_win_len><spectro_v_win_len>9</spectro_v_win_len>"
           "<spectro_h_freq_hi>0.5</spectro_h_freq_hi><spectro_h_freq_lo>0.1</spectro_h_freq_lo>"
           "<spectro_v_freq_hi>0.6</spectro_v_freq_hi><spectro_v_freq_lo>0.2</spectro_v_freq_lo>"
           "<spectro_neighbourhood_file_path>data/neighbours.txt</spectro_neighbourhood_file_path>"
           "<orient_gauss_radius>2.5</orient_gauss_radius>"
           "<lbp_mapping_type>1</lbp_mapping_type><lbp_sample_num>8</lbp_sample_num>"
           "<lbp_sign_threshold>2.5</lbp_sign_threshold><lbp_radius>1</lbp_radius>"
           "<lbp_multiscale_rad0>1</lbp_multiscale_rad0><lbp_multiscale_rad_mult>2</lbp_multiscale_rad_mult>"
           "<lbp_multiscale_rad_num>2</lbp_multiscale_rad_num>"
           "<local_hist_radius>3</local_hist_radius><local_hist_radius_skin>4</local_hist_radius_skin>"
           "<var_num_bins>6</var_num_bins><lbp_features_type>0</lbp_features_type>"
           "<multiorient_first_blur_rad>1.5</multiorient_first_blur_rad>"
           "<multiorient_first_step>1</multiorient_first_step><multiorient_num_levels>3</multiorient_num_levels>"
           "<multiorient_level_blur_rad>1.2</multiorient_level_blur_rad>"
           "<multiorient_window_rad>2</multiorient_window_rad>"
        + extra + "</features>";
}

inline std::string tree_sections()
{
    // Covers several list shapes: two trees with an unrelated element between them, a single tree,
    // and an empty list. Some paths have a folder and some are bare names.
    return "<tree_models><skin><tree>data/skin0.bin</tree><other>x</other><tree>skin1.bin</tree></skin>"
           "<hair><tree>hair0.bin</tree></hair></tree_models>"
           "<tree_models_joint><skin></skin><hair><tree>joint_hair.bin</tree></hair></tree_models_joint>";
}

inline std::string configuration(const std::string& body)
{
    // The body goes in as it is, with no enclosing root element and no escaping.
    return "<?xml version=\"1.0\"?>\n" + body;
}

} // namespace SegmenterTest
