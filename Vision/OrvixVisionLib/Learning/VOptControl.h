#pragma once

#include "Vision/OrvixVisionLib/Learning/VOptMethodBase.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VOptObject;
class VXmlNode;

// Searches the hyper-parameters of up to 20 optimisable objects. All their
// parameters form one candidate vector of 1-based value positions; the
// control hands the vector to a search method, writes each candidate back
// into the objects, and counts the owner's evaluations. Its settings are
// the XML element "optimiser".
class VOptControl
{
public:
    static constexpr int max_objects = 20;
    // The fitness reported for a candidate some object refused.
    static constexpr double invalid_fitness = -3.4028234663852886e38;

    enum Method : int32_t { brute = 0, simulated_annealing = 1, random = 2, climb = 3, constant = 4 };

    VOptControl();
    ~VOptControl();
    VOptControl(const VOptControl&) = delete;
    VOptControl& operator=(const VOptControl&) = delete;

    // Registers an object and lets it declare its parameters; an object
    // without parameters is not counted (its place is reused).
    bool add_opt_object(const std::weak_ptr<VOptObject>& object);
    // Registers an object whose parameters are already set (read from a file).
    bool store_opt_object(const std::weak_ptr<VOptObject>& object);

    // Forgets every registered object (a pipeline that reads new components).
    void remove_objects();

    // Starts a search and puts its first valid candidate into the objects.
    bool get_first();
    bool finished() const;
    // Reports the fitness of the current candidate and puts the next valid
    // one into the objects; false when the method has none.
    bool next(double fitness);
    void print_parameters() const;
    // Gives every parameter its value from v (running over objects, then
    // parameters); true when every object accepts its values.
    bool apply_values(const double* v);

    bool read_from_xml(const VXmlNode& element);
    VXmlNode write_to_xml() const;
    bool LoadVOptControl(const VString& file_name);
    bool SaveVOptControl(const VString& file_name) const;

    int32_t inq_method() const { return method; }
    void set_method(int32_t m) { method = m; }
    int32_t inq_iteration() const { return iteration; }
    int32_t inq_max_iterations() const { return max_iterations; }
    void set_max_iterations(int32_t m) { max_iterations = m; }
    bool inq_start_from_initial() const { return start_from_initial; }
    void set_start_from_initial(bool s) { start_from_initial = s; }
    int32_t inq_object_count() const { return object_count; }
    const std::vector<VOptParamDescription>& inq_param_descriptions() const { return param_descriptions; }
    const VOptMethodBase* inq_search() const { return search.get(); }

private:
    int32_t method = climb;
    int32_t iteration = 0;
    int32_t max_iterations = 10000;
    std::unique_ptr<VOptMethodBase> search;
    std::array<std::weak_ptr<VOptObject>, max_objects> objects;
    int32_t object_count = 0;
    std::vector<VOptParamDescription> param_descriptions;
    bool start_from_initial = true;
};

} // namespace OrvixVisionLib
