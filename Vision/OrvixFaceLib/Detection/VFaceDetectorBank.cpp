/*
 * Builds face detector banks, either from a model folder's files or from dlib's built-in frontal
 * detector, and shares each as a const object. For a folder, the cache first compares the files'
 * sizes and times; on a mismatch every detector file is read, checked against the first one's
 * scanner settings and turned into a filter bank, and the verifier network is read last. The file
 * names are computed from view and rotation, so reading and change detection walk the same list in
 * the same order. A failed check throws, and no partly filled bank gets out.
 */
#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBank.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetectorBankData.h"

#include <dlib/image_processing/frontal_face_detector.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <new>

namespace OrvixFaceLib {

namespace {

// No detector or verifier file comes near this; a larger one is not a bank file.
constexpr std::uintmax_t largest_model_file = 64u << 20;

// Every refusal is a dlib::serialization_error with the path in it, so callers have one exception
// type to catch for missing and damaged files alike.
[[noreturn]] void refuse(const std::string& path, const std::string& what)
{
    throw dlib::serialization_error("Face detector file " + path + ": " + what);
}

template <typename T>
void read_object(const std::string& path, T& item)
{
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(path, error);
    if (error)
        throw dlib::serialization_error("Unable to open " + path + " for reading.");
    // Checked before the file is opened, so an oversized file costs no parsing or memory.
    if (bytes > largest_model_file)
        refuse(path, "larger than any face model file");
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw dlib::serialization_error("Unable to open " + path + " for reading.");
    // The two specific handlers must stand before std::exception, their common base, or they would
    // never run. A damaged length field can ask for a huge allocation, hence the bad_alloc case.
    try {
        dlib::deserialize(item, in);
    } catch (const dlib::serialization_error& e) {
        refuse(path, std::string("damaged: ") + e.what());
    } catch (const std::bad_alloc&) {
        refuse(path, "damaged: it asks for more memory than there is");
    } catch (const std::exception& e) {
        refuse(path, std::string("damaged: ") + e.what());
    }
}

// Each filter is built with the bank's single scanner, so a detector trained with another window,
// cell size or padding would give weights that do not fit it. The pyramid limits are compared too,
// since the bank keeps only one set of them.
bool same_settings(const face_scanner_type& a, const face_scanner_type& b)
{
    return a.get_num_dimensions() == b.get_num_dimensions() &&
           a.get_detection_window_width() == b.get_detection_window_width() &&
           a.get_detection_window_height() == b.get_detection_window_height() &&
           a.get_cell_size() == b.get_cell_size() && a.get_padding() == b.get_padding() &&
           a.get_max_pyramid_levels() == b.get_max_pyramid_levels() &&
           a.get_min_pyramid_layer_width() == b.get_min_pyramid_layer_width() &&
           a.get_min_pyramid_layer_height() == b.get_min_pyramid_layer_height();
}

// Adds the single filter of a detector read from path to the bank.
void add_entry(VFaceDetectorBank::Data& data, const face_entry_detector_type& detector, const VFaceViewDetector& entry,
               const std::string& path)
{
    const face_scanner_type& scanner = detector.get_scanner();
    if (detector.num_detectors() != 1)
        refuse(path, "holds " + std::to_string(detector.num_detectors()) + " filters instead of one");
    // The dimension count is unsigned in dlib; cast to long, a wrapped-around value turns negative
    // and is refused here with the zero case.
    if (scanner.get_detection_window_width() <= 0 || scanner.get_detection_window_height() <= 0 ||
        scanner.get_cell_size() <= 0 || static_cast<long>(scanner.get_num_dimensions()) <= 0)
        refuse(path, "its scanner has an empty window");
    // The first detector read decides the settings for the whole bank; the later ones must match
    // it.
    if (data.entries.empty())
        data.scanner.copy_configuration(scanner);
    else if (!same_settings(data.scanner, scanner))
        refuse(path, "its scanner settings differ from those of the bank's first detector");
    // dlib stores one weight per scanner dimension plus a final element, the bias, which explains
    // the + 1 in the size check.
    const auto& w = detector.get_w(0);
    if (static_cast<long>(w.size()) != static_cast<long>(scanner.get_num_dimensions()) + 1)
        refuse(path, "its weight vector does not fit its scanner");
    for (long k = 0; k < static_cast<long>(w.size()); ++k)
        if (!std::isfinite(w(k)))
            refuse(path, "its weight vector holds a value that is not a finite number");
    // The three vectors run in parallel: index i means the same entry in each. Every check comes
    // before the first push, so a refused detector adds to none of them.
    data.filters.push_back(data.scanner.build_fhog_filterbank(w));
    data.biases.push_back(w(static_cast<long>(w.size()) - 1));
    data.entries.push_back(entry);
}

// The parameter counts of the verifier's layers with parameters, output first.
std::vector<std::size_t> verifier_parameter_counts(face_verifier_net_type& net, bool& finite)
{
    // Layers without parameters, such as relu and pooling, show an empty tensor and are skipped,
    // which leaves one count for each fully connected or convolution layer.
    std::vector<std::size_t> counts;
    finite = true;
    dlib::visit_layer_parameters(net, [&](dlib::tensor& t) {
        if (t.size() == 0)
            return;
        counts.push_back(t.size());
        const float* p = t.host();
        for (std::size_t k = 0; k < t.size(); ++k)
            finite = finite && std::isfinite(p[k]);
    });
    return counts;
}

void check_verifier(face_verifier_net_type& net, const std::string& path)
{
    bool finite = true;
    const std::vector<std::size_t> counts = verifier_parameter_counts(net, finite);
    // Weights and biases of the 48 x 48 network: fc 1, fc 84, fc 120 (over the
    // 12 x 12 x 16 pooled maps), convolution 16 x 6 x 5 x 5, convolution 6 x 5 x 5.
    const std::vector<std::size_t> expected = {85, 121 * 84, (12 * 12 * 16 + 1) * 120, 16 * 6 * 25 + 16, 6 * 25 + 6};
    // A network that was never trained has no allocated parameters, so its list is empty and fails
    // here too. The sizes depend on the patch side: 48 is halved twice to 12, so fc 120 sees 12 *
    // 12 * 16 = 2304 inputs plus a bias, 2305 * 120 = 276600 parameters.
    if (counts != expected)
        refuse(path, "the network's layers are not those of a trained 48 x 48 face verifier");
    if (!finite)
        refuse(path, "the network holds a weight that is not a finite number");
}

// "models" becomes "models/", while a path already ending in either kind of slash is unchanged. An
// empty folder stays empty, so the path remains relative instead of pointing at the root.
std::string with_slash(std::string folder)
{
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    return folder;
}

// Entries land in view order, then by rotation, so an entry's index is 24 * view index + rotation
// / 15: view "L" (index 1) at 30 degrees is entry 26. An exception from any file drops the whole
// bank.
std::unique_ptr<VFaceDetectorBank::Data> read_bank(const std::string& data_folder)
{
    auto data = std::make_unique<VFaceDetectorBank::Data>();
    for (const VFaceDetectorBank::View& view : VFaceDetectorBank::inq_views()) {
        for (int rotation = 0; rotation < 360; rotation += 15) {
            const std::string path = data_folder + VFaceDetectorBank::view_model_file_name(view.name, rotation);
            face_entry_detector_type detector;
            read_object(path, detector);
            add_entry(*data, detector, VFaceViewDetector{view.name, view.yaw, static_cast<double>(rotation), view.roll},
                      path);
        }
    }
    const std::string path = data_folder + VFaceDetectorBank::verifier_file_name;
    auto net = std::make_unique<face_verifier_net_type>();
    read_object(path, *net);
    check_verifier(*net, path);
    data->verifier = std::move(net);
    return data;
}

// What tells a folder's files apart from the ones last read: size and time of
// last change of each, -1 for a missing one.
std::vector<std::int64_t> folder_signature(const std::string& data_folder)
{
    // Two numbers per file, missing ones included, so the length is always 2 * 169 = 338 and a
    // file that appears or vanishes changes values, not positions.
    std::vector<std::int64_t> signature;
    for (const std::string& name : VFaceDetectorBank::inq_file_names()) {
        std::error_code error;
        const std::string path = data_folder + name;
        const std::uintmax_t bytes = std::filesystem::file_size(path, error);
        const auto changed = std::filesystem::last_write_time(path, error);
        if (error) {
            signature.insert(signature.end(), {-1, -1});
            continue;
        }
        signature.push_back(static_cast<std::int64_t>(bytes));
        signature.push_back(static_cast<std::int64_t>(changed.time_since_epoch().count()));
    }
    return signature;
}

// dlib's built-in detector holds five filters: a frontal face, a face turned
// towards the image's left and right, and frontal faces tilted either way in
// the image plane. These are the bank entries they answer.
struct BuiltinEntry
{
    const char* view;
    double rotation;
};
// The order is that of dlib's filters: element i describes filter i of the built-in detector.
constexpr BuiltinEntry builtin_entries[5] = {{"F", 0.0}, {"L", 0.0}, {"R", 0.0}, {"F", 345.0}, {"F", 15.0}};

std::shared_ptr<const VFaceDetectorBank> make_builtin_bank()
{
    auto data = std::make_unique<VFaceDetectorBank::Data>();
    const dlib::frontal_face_detector builtin = dlib::get_frontal_face_detector();
    data->scanner.copy_configuration(builtin.get_scanner());
    for (unsigned long i = 0; i < builtin.num_detectors() && i < 5; ++i) {
        const BuiltinEntry& e = builtin_entries[i];
        const auto& views = VFaceDetectorBank::inq_views();
        // The result is used without a test against end(), which holds because "F", "L" and "R"
        // are all in inq_views. A view name added to builtin_entries must exist there as well.
        const auto view = std::find_if(views.begin(), views.end(),
                                       [&](const VFaceDetectorBank::View& v) { return std::string(v.name) == e.view; });
        data->entries.push_back(VFaceViewDetector{e.view, view->yaw, e.rotation, view->roll});
        const auto& w = builtin.get_w(i);
        data->filters.push_back(data->scanner.build_fhog_filterbank(w));
        // Index num_dimensions is the element after the last filter weight, the same bias that
        // add_entry takes as size - 1.
        data->biases.push_back(w(data->scanner.get_num_dimensions()));
    }
    return std::make_shared<const VFaceDetectorBank>(std::move(data));
}

} // namespace

VFaceDetectorBank::VFaceDetectorBank(std::unique_ptr<Data> data_in) : data(std::move(data_in)) {}

// Defined here because Data is incomplete in the header, and unique_ptr needs the full type to
// delete it.
VFaceDetectorBank::~VFaceDetectorBank() = default;

// The order fixes the load order and thereby the entry indices and the signature layout.
const std::vector<VFaceDetectorBank::View>& VFaceDetectorBank::inq_views()
{
    static const std::vector<View> views = {{"F", 0.0, 0.0},   {"L", -35.0, 0.0}, {"R", 35.0, 0.0},
                                            {"LP", -75.0, 0.0}, {"RP", 75.0, 0.0}, {"A", 0.0, -30.0},
                                            {"B", 0.0, 30.0}};
    return views;
}

std::string VFaceDetectorBank::view_model_file_name(const std::string& view, int rotation)
{
    static constexpr char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The view's letters folded into a value seeded by the rotation, then three
    // steps of a congruential mix, one base-36 digit each.
    std::uint32_t h = 0x2545F491u ^ (static_cast<std::uint32_t>(rotation) * 0x9E3779B1u);
    // Unsigned arithmetic wraps modulo 2^32, so a view and rotation give the same name on every
    // platform. Changing a constant here or below makes the bank look for other file names.
    for (const unsigned char c : view)
        h = (h ^ c) * 16777619u;
    std::string name = "img_";
    name += digits[h % 36];
    for (int k = 0; k < 3; ++k) {
        // The digit comes from the bits above the lowest 11, because the low bits of a
        // congruential generator modulo a power of two repeat after short periods.
        h = h * 1664525u + 1013904223u;
        name += digits[(h >> 11) % 36];
    }
    return name + ".dat";
}

// Must walk views and rotations as read_bank does: 7 * 24 = 168 detector names, then the verifier.
std::vector<std::string> VFaceDetectorBank::inq_file_names()
{
    std::vector<std::string> names;
    for (const View& view : inq_views())
        for (int rotation = 0; rotation < 360; rotation += 15)
            names.push_back(view_model_file_name(view.name, rotation));
    names.emplace_back(verifier_file_name);
    return names;
}

std::string VFaceDetectorBank::inq_data_folder(const std::string& model_folder)
{
    return with_slash(model_folder) + "data/";
}

bool VFaceDetectorBank::has_bank_files(const std::string& model_folder)
{
    const std::string folder = inq_data_folder(model_folder);
    for (const std::string& name : inq_file_names()) {
        std::error_code error;
        // The error_code overload does not throw on a file system error; a file that cannot be
        // examined counts as absent.
        if (std::filesystem::exists(folder + name, error))
            return true;
    }
    return false;
}

std::shared_ptr<const VFaceDetectorBank> VFaceDetectorBank::inq_builtin()
{
    // Initialisation of a function-local static is thread-safe, so simultaneous first callers get
    // the same bank.
    static const std::shared_ptr<const VFaceDetectorBank> bank = make_builtin_bank();
    return bank;
}

std::shared_ptr<const VFaceDetectorBank> VFaceDetectorBank::inq_from_folder(const std::string& model_folder)
{
    struct Cached
    {
        std::vector<std::int64_t> signature;
        std::shared_ptr<const VFaceDetectorBank> bank;
    };
    // Banks are read once per folder by whichever thread asks first; the lock
    // keeps a second caller from reading the same files again meanwhile.
    static std::mutex lock;
    // Keyed by the "data/" path after the slash is added, so "m" and "m/" share one bank.
    static std::map<std::string, Cached> banks;
    const std::string folder = inq_data_folder(model_folder);
    const std::lock_guard<std::mutex> hold(lock);
    // Taken before the files are read: if one changes during the reading, the stored signature is
    // already out of date and the next call reads again.
    std::vector<std::int64_t> signature = folder_signature(folder);
    const auto found = banks.find(folder);
    if (found != banks.end() && found->second.signature == signature)
        return found->second.bank;
    // The outdated bank goes before the new one is read, so a failed read leaves nothing cached
    // and the next call tries again. Detectors still holding the old bank keep it alive through
    // their shared_ptr.
    if (found != banks.end())
        banks.erase(found);
    auto bank = std::make_shared<const VFaceDetectorBank>(read_bank(folder));
    banks[folder] = Cached{std::move(signature), bank};
    return bank;
}

const std::vector<VFaceViewDetector>& VFaceDetectorBank::inq_entries() const
{
    return data->entries;
}

// False for the built-in bank; true for one read from a folder, where read_bank either sets the
// verifier or throws.
bool VFaceDetectorBank::has_verifier() const
{
    return data->verifier != nullptr;
}

} // namespace OrvixFaceLib
