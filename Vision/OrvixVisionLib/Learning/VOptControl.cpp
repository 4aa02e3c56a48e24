/*
 * Drives a parameter search over registered objects held by weak reference. get_first flattens the
 * parameters of the live objects into one list, builds the chosen search method over it and
 * applies the first valid candidate. The caller then measures a fitness and hands it to next,
 * which applies the following one, until next returns false or finished reports the limit. Objects
 * must be registered before get_first and stay alive while the search runs, since values are
 * matched to parameters by position alone. The method and the limit can be kept as XML.
 */
#include "Vision/OrvixVisionLib/Learning/VOptControl.h"

#include "Vision/OrvixVisionLib/Core/VReport.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodBrute.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodClimb.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodConst.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodRandom.h"
#include "Vision/OrvixVisionLib/Learning/VOptMethodSimAnn.h"
#include "Vision/OrvixVisionLib/Learning/VOptObject.h"
#include "Vision/OrvixVisionLib/Xml/VXmlDoc.h"
#include "Vision/OrvixVisionLib/Xml/VXmlNode.h"

#include <cstdio>
#include <ctime>

namespace OrvixVisionLib {

namespace {

struct MethodName {
    const char* name;
    int32_t method;
    bool from_initial;
};

// Each name stands for a method plus a choice of starting point, and the table serves both reading
// and writing. "sa_init" selects simulated annealing from the initial states, "sa" the same method
// without them.
constexpr MethodName method_names[] = {
    {"brute", VOptControl::brute, false},
    {"sa", VOptControl::simulated_annealing, false},
    {"sa_init", VOptControl::simulated_annealing, true},
    {"random", VOptControl::random, false},
    {"climb", VOptControl::climb, false},
    {"climb_init", VOptControl::climb, true},
    {"const", VOptControl::constant, false},
};

} // namespace

VOptControl::VOptControl() = default;
VOptControl::~VOptControl() = default;

bool VOptControl::add_opt_object(const std::weak_ptr<VOptObject>& w)
{
    if (object_count >= max_objects) {
        report_diagnostic("VOptControl::add_opt_object -- Too many optimisation objects already added");
        return false;
    }
    // The slot is filled before the count moves. An expired object, or one without parameters,
    // leaves object_count as it was, so the next call overwrites the slot; the second case still
    // returns true.
    objects[static_cast<size_t>(object_count)] = w;
    const std::shared_ptr<VOptObject> object = w.lock();
    if (!object) {
        report_diagnostic("VOptControl::add_opt_object - could not acquire shared_ptr");
        return false;
    }
    object->opt_object_name = object->inq_opt_object_name();
    if (object->inq_no_opt_parameters() != 0) {
        object->prepare_opt_parameters();
        ++object_count;
    }
    return true;
}

// Neither locks nor prepares the object, so its opt_parameters must be set up before get_first
// reads them. An expired reference takes a slot too and is skipped later.
bool VOptControl::store_opt_object(const std::weak_ptr<VOptObject>& w)
{
    if (object_count >= max_objects) {
        report_diagnostic("VOptControl::store_opt_object -- maximum number of objects reached\n");
        return false;
    }
    objects[static_cast<size_t>(object_count)] = w;
    ++object_count;
    return true;
}

void VOptControl::remove_objects()
{
    // Goes over the whole array, not just the counted slots, because add_opt_object can leave a
    // reference just past the last one.
    for (auto& object : objects)
        object.reset();
    object_count = 0;
}

bool VOptControl::get_first()
{
    if (object_count == 0) {
        report_diagnostic("VOptObject::get_first - There are no objects to optimise");
        return false;
    }
    std::vector<VOptParamDescription> descriptions;
    std::vector<double> initial;
    for (int i = 0; i < object_count; ++i) {
        const std::shared_ptr<VOptObject> object = objects[static_cast<size_t>(i)].lock();
        if (!object)
            continue;
        for (uint32_t j = 0; j < object->no_opt_parameters && j < object->opt_parameters.size(); ++j) {
            const VOptParam& p = object->opt_parameters[j];
            VOptParamDescription d;
            d.name = p.GetName();
            // The search runs over state numbers, not parameter values: a parameter with 5 values
            // gives the range 1 to 5 in steps of 1, and apply_values passes the number on to
            // SetState.
            d.lower = 1.0;
            d.upper = static_cast<double>(p.inq_no_values());
            d.step = 1.0;
            d.numeric = p.IsQuantitative() ? 1 : 0;
            descriptions.push_back(d);
            initial.push_back(p.GetInitialState());
        }
    }
    // The previous method was built on a pointer into param_descriptions, so it goes before that
    // storage is replaced. The new one gets such a pointer too, so the vector must stay unchanged
    // while search exists.
    search.reset();
    param_descriptions = std::move(descriptions);
    const VString log_name = VString::format("OLog_%d.txt", static_cast<int32_t>(std::time(nullptr)));
    const int p = static_cast<int>(param_descriptions.size());
    const VOptParamDescription* d = param_descriptions.data();
    switch (method) {
    case brute: search = std::make_unique<VOptMethodBrute>(d, p, log_name); break;
    case simulated_annealing: search = std::make_unique<VOptMethodSimAnn>(d, p, log_name); break;
    case random: search = std::make_unique<VOptMethodRandom>(d, p, log_name); break;
    case constant: search = std::make_unique<VOptMethodConst>(d, p, log_name); break;
    // Takes climb and also a number outside the list, the same fallback write_to_xml uses for the
    // name.
    default: search = std::make_unique<VOptMethodClimb>(d, p, log_name); break;
    }
    iteration = 1;
    const double* candidate = search->start(start_from_initial ? initial.data() : nullptr);
    // Invalid combinations are skipped; a method that never finishes by itself
    // is bounded by the iteration limit.
    int32_t asked = 1;
    while (!apply_values(candidate)) {
        // The start candidate is already counted: with max_iterations = 3 the start and two
        // further candidates are tried before giving up.
        if (asked >= max_iterations) {
            report_diagnostic("VOptControl::get_first -- no valid combination within %d candidates\n",
                              max_iterations);
            return false;
        }
        candidate = search->next(invalid_fitness);
        ++asked;
        if (!candidate)
            return false;
    }
    return true;
}

// Deals out v in the order in which get_first collected the parameters. A null v, or no objects,
// changes nothing and counts as valid.
bool VOptControl::apply_values(const double* v)
{
    if (!v || object_count == 0)
        return true;
    bool valid = true;
    size_t k = 0;
    for (int i = 0; i < object_count; ++i) {
        const std::shared_ptr<VOptObject> object = objects[static_cast<size_t>(i)].lock();
        if (!object)
            continue;
        // Past the end of the list a parameter falls back to 1, the first state of its range.
        for (uint32_t j = 0; j < object->no_opt_parameters && j < object->opt_parameters.size(); ++j)
            object->opt_parameters[j].SetState(k < param_descriptions.size() ? v[k++] : 1.0);
        // Runs after the states are set and before the validity test, so the object can take over
        // the new values first. The loop continues past an invalid object, so the others receive
        // the candidate as well.
        object->update_fom_opt_parameters();
        if (!object->inq_opt_parameters_valid())
            valid = false;
    }
    return valid;
}

bool VOptControl::next(double fitness)
{
    if (!search)
        return false;
    // The caller's fitness belongs to the combination applied last. Candidates rejected in this
    // loop are never measured, so invalid_fitness is reported for them from the second round on.
    double f = fitness;
    int32_t asked = 0;
    for (;;) {
        const double* candidate = search->next(f);
        if (!candidate)
            return false;
        ++asked;
        if (apply_values(candidate))
            break;
        if (asked >= max_iterations) {
            report_diagnostic("VOptControl::next -- no valid combination within %d candidates\n", max_iterations);
            return false;
        }
        f = invalid_fitness;
    }
    // Rejected candidates do not count here: two invalid ones followed by a valid one raise
    // iteration by 1.
    ++iteration;
    return true;
}

// get_first sets iteration to 1, so with max_iterations = 100 the limit is reached after 99
// successful calls of next.
bool VOptControl::finished() const
{
    if (iteration < max_iterations)
        return false;
    std::printf("Reached max iterations\n");
    std::fflush(stdout);
    return true;
}

void VOptControl::print_parameters() const
{
    // The printed object number is the slot index, so an expired object leaves a gap in the
    // numbering.
    for (int i = 0; i < object_count; ++i) {
        const std::shared_ptr<VOptObject> object = objects[static_cast<size_t>(i)].lock();
        if (!object)
            continue;
        for (uint32_t j = 0; j < object->no_opt_parameters && j < object->opt_parameters.size(); ++j) {
            const VOptParam& p = object->opt_parameters[j];
            report_diagnostic("Object %d, Param %u, name = %s, val = %s\n", i, j, p.GetName().c_str(),
                              p.GetValueString().c_str());
        }
    }
}

bool VOptControl::read_from_xml(const VXmlNode& e)
{
    // Cleared before the checks, so it is off after a refused node too. A max_iterations that was
    // read is likewise kept when the method name is unknown.
    start_from_initial = false;
    if (e.is_null() || e.inq_name() != VString("optimiser")) {
        report_diagnostic("VOptControl::read_from_xml -- could not read the method type\n");
        return false;
    }
    int m = 0;
    if (e.inq_prop_val("max_iterations", m))
        max_iterations = m;
    VString name;
    if (e.inq_prop_val("method", name)) {
        for (const MethodName& entry : method_names) {
            if (name == VString(entry.name)) {
                method = entry.method;
                start_from_initial = entry.from_initial;
                return true;
            }
        }
    }
    report_diagnostic("VOptControl::read_from_xml -- could not read the method type\n");
    return false;
}

VXmlNode VOptControl::write_to_xml() const
{
    VXmlDoc doc;
    VXmlNode e(doc, "optimiser");
    const char* name = "climb";
    for (const MethodName& entry : method_names) {
        const bool init = entry.from_initial;
        // Only these two methods have an "_init" name. Without the test, brute with
        // start_from_initial on would match no entry and be written as "climb".
        const bool wants_init = start_from_initial && (method == simulated_annealing || method == climb);
        if (entry.method == method && init == wants_init) {
            name = entry.name;
            break;
        }
    }
    e.add_property("method", name);
    e.add_property("max_iterations", static_cast<int>(max_iterations));
    return e;
}

bool VOptControl::LoadVOptControl(const VString& file_name)
{
    VXmlDoc doc;
    if (!doc.load(file_name)) {
        report_diagnostic("VOptControl::LoadVOptControl - Could not load Xml document");
        return false;
    }
    read_from_xml(doc.inq_root());
    return true;
}

bool VOptControl::SaveVOptControl(const VString& file_name) const
{
    report_diagnostic("Saving optimisation details");
    VXmlDoc doc;
    // The optimiser node becomes the top of the document, where LoadVOptControl picks it up for
    // read_from_xml.
    doc.append_node(write_to_xml());
    return doc.save(file_name);
}

} // namespace OrvixVisionLib
