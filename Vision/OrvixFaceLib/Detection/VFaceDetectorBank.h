#pragma once

#include <memory>
#include <string>
#include <vector>

namespace OrvixFaceLib {

// One (view, rotation) entry of a face detector bank.
struct VFaceViewDetector
{
    // "F", "L", "R", "LP", "RP", "A" or "B".
    std::string view;
    double yaw = 0.0;      // degrees
    double rotation = 0.0; // degrees: 0, 15, ..., 345
    double roll = 0.0;     // degrees
};

// The read-only part of the multi-view face detector: the HOG filters of every
// (view, rotation) entry with the scanner settings they share, and the verifier
// network when there is one. A bank is read once per model folder (or built once
// from dlib's own frontal detector) and shared by every detector made from it; each
// detector keeps its own feature pyramid and network copy.
//
// A model folder holds its bank in the sub-folder "data/": one detector file per
// entry (seven views at 24 rotations, named by view_model_file_name) and the
// verifier network verifier_file_name, each a dlib serialisation.
class VFaceDetectorBank
{
public:
    struct Data;

    // The seven views in load order, with yaw and roll in degrees.
    struct View
    {
        const char* name;
        double yaw;
        double roll;
    };
    static const std::vector<View>& inq_views();
    static constexpr int rotations_per_view = 24;
    static constexpr const char* verifier_file_name = "img_h1uu.dat";

    // "img_" + four base-36 characters + ".dat": a fixed scramble of the view
    // name seeded by the rotation (degrees, a multiple of 15).
    static std::string view_model_file_name(const std::string& view, int rotation);
    // The 168 detector file names in load order, then the verifier's.
    static std::vector<std::string> inq_file_names();
    // The "data/" sub-folder of a model folder.
    static std::string inq_data_folder(const std::string& model_folder);
    // Whether any file of a bank lies in the model folder's "data/" (a folder
    // holding some of them is a damaged bank, not an absent one).
    static bool has_bank_files(const std::string& model_folder);

    // The bank made of dlib's built-in frontal face detector: its five filters at
    // the entries they answer, no verifier. Built on first use.
    static std::shared_ptr<const VFaceDetectorBank> inq_builtin();
    // The bank of a model folder, read on first use and again only when one of
    // its files has changed. Throws dlib::serialization_error naming the file
    // when a file is missing, damaged or does not match the others.
    static std::shared_ptr<const VFaceDetectorBank> inq_from_folder(const std::string& model_folder);

    explicit VFaceDetectorBank(std::unique_ptr<Data> data_in);
    ~VFaceDetectorBank();
    VFaceDetectorBank(const VFaceDetectorBank&) = delete;
    VFaceDetectorBank& operator=(const VFaceDetectorBank&) = delete;

    const std::vector<VFaceViewDetector>& inq_entries() const;
    bool has_verifier() const;
    const Data& inq_data() const { return *data; }

private:
    std::unique_ptr<Data> data;
};

} // namespace OrvixFaceLib
