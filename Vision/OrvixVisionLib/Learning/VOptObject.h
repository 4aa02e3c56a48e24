#pragma once

#include "Vision/OrvixVisionLib/Core/VString.h"
#include "Vision/OrvixVisionLib/Learning/VOptParam.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace OrvixVisionLib {

class VXmlNode;

// An object with tunable hyper-parameters. It declares how many it has
// (inq_no_opt_parameters); the hyper-parameter search sizes opt_parameters
// to that count (prepare_opt_parameters) and lets the object fill the
// entries in init_opt_parameters, then changes their states. Objects are
// owned by shared pointers; the weak self-reference of
// enable_shared_from_this hands out further owners.
class VOptObject : public std::enable_shared_from_this<VOptObject>
{
public:
    VOptObject() = default;
    virtual ~VOptObject();

    virtual VString inq_opt_object_name() const = 0;
    virtual unsigned int inq_no_opt_parameters() const = 0;
    virtual bool update_fom_opt_parameters() = 0;
    virtual bool inq_opt_parameters_valid() const = 0;
    virtual bool init_opt_parameters() = 0;

    // Stores the object's name and, when it declares hyper-parameters, sizes
    // the list with that many default entries and lets init_opt_parameters
    // fill them; false when it declares none or the filling fails.
    bool prepare_opt_parameters();

    // An element named by opt_object_name with "number_parameters" and one
    // child per hyper-parameter, each written by the parameter itself.
    VXmlNode write_opt_params_to_xml() const;
    // Reads the hyper-parameters of such an element (read_opt_params_node's
    // rule): a "number_parameters" that is absent or differs from the number
    // of children is refused (reported, nothing changes); a count other than
    // the current one replaces the list by default entries first; children
    // are read in order into entries 0, 1, ...
    bool read_opt_params_from_xml(const VXmlNode& node);

    VString opt_object_name;
    uint32_t no_opt_parameters = 0;
    std::vector<VOptParam> opt_parameters;

protected:
    // The shared reading rule; who names the caller in the reports.
    bool read_opt_params(const VXmlNode& node, const char* who);
};

} // namespace OrvixVisionLib
