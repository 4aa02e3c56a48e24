/*
 * Loads the landmark cascades of one model file and hands them to sessions that do the fitting.
 * init must succeed first: it reads the file, sorts the records into main model, refiners and
 * start predictor, then asks the installed creator for the point network. create_cascade_session
 * gives nothing until state is 0 and a model is held, and create_session and fit_face_list both go
 * through it. The creator is shared by all finders of the process and guarded by a mutex; the
 * models are shared with the sessions by pointer.
 */
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegression.h"

#include "Vision/OrvixFaceLib/Detection/VFaceDetection.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionFFSession.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelFrontal.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelMultiYaw.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelRefiner.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionModelUpdater.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionResult.h"
#include "Vision/OrvixFaceLib/Landmarks/VCascadedRegressionSession.h"
#include "Vision/OrvixFaceLib/Landmarks/VFFInitCR.h"
#include "Vision/OrvixVisionLib/Arrays/VImage.h"
#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Files/VFile.h"
#include "Vision/OrvixVisionLib/Files/VFileFunctions.h"

#include <atomic>
#include <mutex>
#include <stdexcept>

namespace OrvixFaceLib {

using OrvixVisionLib::report_diagnostic;
using OrvixVisionLib::report_once_for_file;
using OrvixVisionLib::VFile;
using OrvixVisionLib::VImage;
using OrvixVisionLib::VPoint2DVec;
using OrvixVisionLib::VString;

namespace {

// A function-local static is built on first use, so a creator may be installed even while other
// static objects are still being constructed.
std::mutex& creator_mutex()
{
    static std::mutex m;
    return m;
}

// Read or write this only while holding creator_mutex.
VCascadedRegression::PointPredictorCreator& creator()
{
    static VCascadedRegression::PointPredictorCreator c;
    return c;
}

// An empty folder also gets the slash and becomes "/".
VString with_trailing_slash(const VString& folder)
{
    const std::string text = folder.to_std_string();
    if (!text.empty() && (text.back() == '/' || text.back() == '\\'))
        return folder;
    return folder + VString("/");
}

} // namespace

void VCascadedRegression::install_point_predictor_creator(PointPredictorCreator c)
{
    std::lock_guard<std::mutex> lock(creator_mutex());
    creator() = std::move(c);
}

VCascadedRegression::VCascadedRegression(const ZUString& data_folder) : VFaceFinderBase(data_folder), mode(0) {}

VCascadedRegression::VCascadedRegression(const VString& data_folder, int mode_in)
    : VFaceFinderBase(data_folder.to_z_ustring()), mode(mode_in)
{
}

// The mode stays at the header's 2, which has no model file name, because the model is handed over
// ready made.
VCascadedRegression::VCascadedRegression(std::shared_ptr<VCascadedRegressionModelBase> model_in)
    : VFaceFinderBase(ZUString()), model(std::move(model_in))
{
}

VCascadedRegression::VCascadedRegression() : VFaceFinderBase(ZUString()) {}

VCascadedRegression::~VCascadedRegression() = default;

VString VCascadedRegression::data_folder_text() const
{
    return VString(model_folder);
}

VString VCascadedRegression::inq_model_file_name() const
{
    const char* name = mode == 0 ? "cr/cr_refine_mp_jr_mr_er.bin.bin" : mode == 1 ? "track/cr_updater.bin" : nullptr;
    if (!name)
        return VString();
    return with_trailing_slash(data_folder_text()) + VString(name);
}

// The kind numbers are part of the file format, so existing ones must keep their meaning. The
// record has no length that could be used to skip it, so a reader that fails leaves no way to find
// the next one.
std::shared_ptr<VCascadedRegressionModelBase> read_cascade_model(VFile& file)
{
    int kind = -1;
    if (!file.read(kind))
        return {};
    std::shared_ptr<VCascadedRegressionModelBase> m;
    switch (kind) {
    case 0:
        m = std::make_shared<VCascadedRegressionModelFrontal>();
        break;
    case 1:
        m = std::make_shared<VCascadedRegressionModelRefiner>();
        break;
    case 2:
        m = std::make_shared<VCascadedRegressionModelMultiYaw>();
        break;
    case 3:
        m = std::make_shared<VCascadedRegressionModelUpdater>();
        break;
    default:
        return {};
    }
    if (!m->read(file))
        return {};
    return m;
}

void VCascadedRegression::load_models(const VString& path)
{
    VFile file(path, VFile::binary_read);
    // The end of the file, an unknown kind and a refused body all end the loop alike; models read
    // before that point are kept.
    while (auto m = read_cascade_model(file)) {
        // An updater receives whatever shape model is held now. One set later reaches it through
        // set_shape_model, provided it is the main model.
        if (m->inq_type_name() == "updater")
            static_cast<VCascadedRegressionModelUpdater&>(*m).shape_model = shape_model;
        // The ten-point test comes first, whatever the type name. Of several main models the last
        // one in the file wins, while refiners collect in file order.
        if (m->is_ten_point_model())
            cascade_initialiser = std::make_shared<VFFInitCR>(m, shape_model);
        else if (m->inq_type_name() != "refiner")
            model = m;
        else
            refiners.push_back(std::static_pointer_cast<VCascadedRegressionModelRefiner>(m));
    }
    // A file with only a ten-point cascade still gives a main model: the cascade moves out of the
    // initialiser, so it is not used in both roles.
    if (!model)
        if (auto cr = std::dynamic_pointer_cast<VFFInitCR>(cascade_initialiser)) {
            model = cr->model;
            cascade_initialiser.reset();
        }
    file.close();
}

std::shared_ptr<VFFInitBase> VCascadedRegression::create_point_predictor(const VString& folder, bool tracking) const
{
    PointPredictorCreator make;
    {
        // Only the copy is made under the lock. The creator runs outside it, so slow loading
        // blocks no other finder and a creator that installs another one cannot deadlock.
        std::lock_guard<std::mutex> lock(creator_mutex());
        make = creator();
    }
    if (!make)
        return {};
    auto predictor = make(folder, tracking);
    // Done here so that callers get a predictor that is already prepared; an exception from it
    // passes on as well.
    if (predictor)
        predictor->prepare();
    return predictor;
}

// The return value equals state: 0 ready, 2 failed. A missing point network is no failure, only a
// missing or unusable model file is.
int VCascadedRegression::init()
{
    const VString path = inq_model_file_name();
    try {
        if (!OrvixVisionLib::file_exists(path))
            throw std::runtime_error("VCascadedRegression::init file " + path.to_std_string() + " not found");
        load_models(path);
    } catch (const std::exception& e) {
        // Each photograph's face analysis starts a finder: a file's failure is told once a run.
        const std::string text = std::string("VCascadedRegression::init() - error: ") + e.what();
        report_once_for_file(path, "%s\n", text.c_str());
        // Loading may have thrown after a model was already set; dropping it leaves no half-loaded
        // finder.
        model.reset();
        error_text = ZUString(text.c_str());
        state = 2;
        return 2;
    }
    // Reading can end without an exception and still give no main model, for instance when the
    // file holds only refiners.
    if (!model) {
        const std::string text =
            "VCascadedRegression::init() - error: " + path.to_std_string() + " holds no landmark cascade";
        error_text = ZUString(text.c_str());
        report_once_for_file(path, "%s\n", text.c_str());
        state = 2;
        return 2;
    }
    // A ten-point cascade cannot start a fit from a face rectangle: the
    // network takes its place, or the main cascade's mean shape does.
    cascade_initialiser.reset();
    // Shared by all finders of the process, so the missing network is told once however many are
    // started.
    static std::atomic<bool> reported {false};
    try {
        cascade_initialiser = create_point_predictor(with_trailing_slash(data_folder_text()), mode == 1);
        // The flag is touched only when there is no predictor, so a successful start does not use
        // up the one report.
        if (!cascade_initialiser && !reported.exchange(true))
            report_diagnostic("VCascadedRegression::init -- no point network: fits start from the mean shape\n");
    } catch (const std::exception& e) {
        cascade_initialiser.reset();
        if (!reported.exchange(true))
            report_diagnostic("VCascadedRegression::init -- no point network (%s): fits start from the mean shape\n",
                              e.what());
    }
    state = 0;
    return 0;
}

std::shared_ptr<VCascadedRegressionSession> VCascadedRegression::create_cascade_session(
    std::shared_ptr<const VImage> image) const
{
    if (state != 0 || !model)
        return {};
    // A vector of pointers to const is another type and does not convert, hence the range copy.
    // Only pointers are copied; the refiners stay shared.
    std::vector<std::shared_ptr<const VCascadedRegressionModelRefiner>> copies(refiners.begin(), refiners.end());
    auto session = std::make_shared<VCascadedRegressionSession>(model, std::move(image), cascade_initialiser, copies);
    // The session gets the shape model held now; set_shape_model does not reach back into sessions
    // already made.
    session->shape_model = shape_model;
    return session;
}

std::shared_ptr<VFaceFinderSessionBase> VCascadedRegression::create_session(std::shared_ptr<const VImage> image)
{
    auto cascade = create_cascade_session(image);
    if (!cascade)
        return {};
    // The null scorer makes the session rate each fit it obtains 1.0, so none is dropped for
    // quality. The last argument is the base class's initialiser, used there for attributes, not
    // cascade_initialiser, which starts the fits.
    return std::make_shared<VCascadedRegressionFFSession>(model_folder, std::move(image), cascade, nullptr,
                                                          initialiser);
}

void VCascadedRegression::set_shape_model(std::shared_ptr<VFaceShapeModelBase> model_in)
{
    shape_model = std::move(model_in);
    // After init the initialiser comes from the installed creator and may be of another class, so
    // the cast can fail and then nothing is passed on.
    if (auto cr = std::dynamic_pointer_cast<VFFInitCR>(cascade_initialiser))
        cr->set_shape_model(shape_model);
    if (model && model->inq_type_name() == "updater")
        static_cast<VCascadedRegressionModelUpdater&>(*model).shape_model = shape_model;
}

void expand_to_three_layers(std::shared_ptr<const VImage>& image)
{
    if (image && image->inq_no_layers() == 1)
        image = std::make_shared<const VImage>(image->gray_to_rgb());
}

std::vector<VPoint2DVec> VCascadedRegression::fit_face_list(const VImage& image,
                                                             const std::vector<VFaceDetection>& faces) const
{
    // Borrows the caller's image: the empty deleter keeps the pointer from freeing it. This holds
    // because the session ends with this call. For a one-layer image the next line swaps in an
    // owned copy.
    std::shared_ptr<const VImage> held(&image, [](const VImage*) {});
    expand_to_three_layers(held);
    const auto session = create_cascade_session(held);
    std::vector<VPoint2DVec> shapes;
    if (!session)
        return shapes;
    for (const VFaceDetection& face : faces) {
        const auto r = session->fit_from_face_detection(face, 999);
        // A failed fit leaves an empty shape in its place, so shapes[i] belongs to faces[i].
        // Without a session the whole list is empty instead.
        shapes.push_back(r ? r->points : VPoint2DVec());
    }
    return shapes;
}

VPoint2DVec VCascadedRegression::fit_single_face(const VImage& image, const VFaceDetection& face) const
{
    const auto shapes = fit_face_list(image, {face});
    return shapes.empty() ? VPoint2DVec() : shapes.front();
}

} // namespace OrvixFaceLib
