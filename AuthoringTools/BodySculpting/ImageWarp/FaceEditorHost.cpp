/*
 * Hands out face editor hosts through a replaceable factory and supplies the fallback host used
 * when that factory gives nothing. The factory is process-wide state behind a mutex, while each
 * host keeps its own mode and photograph. The fallback stores the photograph it is given, but its
 * queries answer with empty or neutral values and its editing steps change nothing. Callers can
 * therefore use it through the same virtual calls as a real editor.
 */
#include "AuthoringTools/BodySculpting/ImageWarp/FaceEditorHost.h"

#include "Utility/PixelMap/ZGeneralPixelMap.h"

#include <mutex>
#include <utility>

using namespace OrvixVisionLib;

namespace BodySculpting {

namespace {

// A function-local static is built on first use, and thread-safely, so a factory can be installed
// even during static initialisation of another source file.
std::mutex& factory_mutex()
{
    static std::mutex m;
    return m;
}

// Holds an empty function until one is installed. The reference may be used only while
// factory_mutex is held, as both callers here do.
FaceEditorHost::Factory& installed_factory()
{
    static FaceEditorHost::Factory factory;
    return factory;
}

} // namespace

std::unique_ptr<FaceEditorHost> FaceEditorHost::create(int mode)
{
    FaceEditorHost::Factory factory;
    {
        std::lock_guard<std::mutex> guard(factory_mutex());
        // Copied under the lock but called after its release: the mutex is not recursive, so a
        // factory that itself called create or install_factory would otherwise deadlock. The copy
        // also stays valid if another thread replaces the factory meanwhile.
        factory = installed_factory();
    }
    // Calling an empty std::function would throw, hence the test first. A null result from the
    // factory falls through to the plain host.
    if (factory)
        if (std::unique_ptr<FaceEditorHost> host = factory(mode))
            return host;
    return std::make_unique<FaceEditorHost>(mode);
}

void FaceEditorHost::install_factory(Factory factory)
{
    std::lock_guard<std::mutex> guard(factory_mutex());
    // Affects later create calls only; hosts already handed out stay as they are.
    installed_factory() = std::move(factory);
}

FaceEditorHost::FaceEditorHost(int mode_in) : mode(mode_in) {}

FaceEditorHost::~FaceEditorHost() = default;

bool FaceEditorHost::init_face_finder(std::string& error)
{
    error = "The face editor is not built: no facial-feature finder is available";
    return false;
}

void FaceEditorHost::start_with_photo(std::shared_ptr<ZGeneralPixelMap> photo_in) { photo = std::move(photo_in); }

bool FaceEditorHost::attach_photo(std::shared_ptr<ZGeneralPixelMap> photo_in)
{
    photo = std::move(photo_in);
    // Tests the member, because the parameter is null after the move. A null photograph thus
    // replaces the held one and gives false.
    return photo != nullptr;
}

bool FaceEditorHost::load_face_editor_data(const ZByteBuffer&) { return false; }

bool FaceEditorHost::write_face_editor_data(ZByteBuffer&) { return false; }

int FaceEditorHost::inq_face_count() const { return 0; }

bool FaceEditorHost::is_editor_ready() const { return false; }

std::vector<int> FaceEditorHost::inq_point_visibility() const { return {}; }

VPoint2DVec FaceEditorHost::inq_face_points() const { return VPoint2DVec(); }

VPoint2DVec FaceEditorHost::inq_warped_points(bool) const { return VPoint2DVec(); }

VPoint2D FaceEditorHost::inq_named_point(int) const { return VPoint2D(); }

bool FaceEditorHost::set_named_point(int, const VPoint2D&, bool) { return false; }

std::vector<int> FaceEditorHost::inq_group_start_indices() const { return {}; }

std::vector<int> FaceEditorHost::inq_feature_point_indices() const { return {}; }

std::vector<FaceEditorHost::MarkupPoint> FaceEditorHost::inq_markup_data() const { return {}; }

VPoint2DVec FaceEditorHost::inq_face_model_points(int) { return VPoint2DVec(); }

int FaceEditorHost::inq_slider_value(int) const { return 0; }

bool FaceEditorHost::set_slider_value(int, int, int) { return false; }

std::optional<FaceEditorHost::SliderNode> FaceEditorHost::inq_slider_node(int) const { return std::nullopt; }

std::map<int, int> FaceEditorHost::inq_slider_values() const { return {}; }

bool FaceEditorHost::restore_slider_values(const std::map<int, int>&) { return false; }

void FaceEditorHost::set_special_control(int, double) {}

bool FaceEditorHost::inq_special_control(int) const { return false; }

// Index 0 would name a real face, so -1 stands for none.
int FaceEditorHost::inq_current_face() const { return -1; }

void FaceEditorHost::select_face(int) {}

void FaceEditorHost::select_last_face() {}

bool FaceEditorHost::select_face_at(const VPoint2D&) { return false; }

void FaceEditorHost::run_processing_step(int) {}

void FaceEditorHost::refresh_face() {}

void FaceEditorHost::set_gender_choice(bool, bool) {}

void FaceEditorHost::set_child_flag(int) {}

void FaceEditorHost::update_face(int) {}

std::unique_ptr<FaceFindingDriver::Analysis> FaceEditorHost::create_analysis() { return nullptr; }

// Dropping the caller's map keeps a drawing from an earlier call from being taken for a new one;
// the rectangle is left as passed.
void FaceEditorHost::render(std::shared_ptr<ZGeneralPixelMap>& out, ZIntRect&, int, bool, bool, int) { out.reset(); }

std::shared_ptr<ZGeneralPixelMap> FaceEditorHost::inq_effect_mask() { return nullptr; }

void FaceEditorHost::set_engine_source_image(const std::shared_ptr<ZGeneralPixelMap>&) {}

bool FaceEditorHost::place_face_in_box(const VRect&, int) { return false; }

bool FaceEditorHost::is_face_placed_by_hand() const { return false; }

std::string FaceEditorHost::inq_missing_face_models() const { return {}; }

} // namespace BodySculpting
